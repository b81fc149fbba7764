#pragma once

// The vector paths of the common part (kernels/dispatch.h): the exact replay of the long
// double arithmetic with residuals (estimator_exact.cpp), and the error-bound screen that
// writes only the common spectrum and hands the bins it cannot settle to the exact replay
// (common_screen.cpp). The Avx2 ones need AVX2 and FMA; the Avx512 one AVX-512 F, DQ and VL too.

#include "kernels/kernel_stats.h"

void separateCommonSse2(float* a, float* b, float* common, int n, EstimatorStats* stats);
void separateCommonAvx2(float* a, float* b, float* common, int n, EstimatorStats* stats);

void separateCommonOnlySse2(float* a, float* b, float* common, int n, CommonScreenStats* stats);
void separateCommonOnlyAvx2(float* a, float* b, float* common, int n, CommonScreenStats* stats);
void separateCommonOnlyAvx512(float* a, float* b, float* common, int n, CommonScreenStats* stats);
