#pragma once

// FFTW's planner, the first time anything asks it for a plan or wisdom, registers every one of
// its solvers: a call into each codelet's file, which brings nearly all of the library's 1.8 MB
// of code into the resident set although a run executes a few codelets of it. A job of the
// mask engine does it here first, while it is small, and gives the code pages back: the peak
// of the step stays below the run's, and the run brings in only the code its plans execute.
void readyTransformPlanner();
