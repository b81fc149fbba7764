#pragma once

// The forms of kernels/clip_count.h in SSE2 (two values a step) and AVX2 (four), with their
// results: a comparison mask is -1 in a lane beyond the range, and the counts are the masks
// taken away; the rounding is the same two additions in each lane (no FMA).

#include <cstddef>
#include <cstdint>

std::uint64_t countBeyondSse2(const double* v, std::size_t n, double bottom, double top);
std::uint64_t roundCountBeyondSse2(const double* v, double* rounded, std::size_t n, double bottom, double top);
std::uint64_t countBeyondAvx2(const double* v, std::size_t n, double bottom, double top);
std::uint64_t roundCountBeyondAvx2(const double* v, double* rounded, std::size_t n, double bottom, double top);
