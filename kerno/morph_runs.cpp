// Compiles the span-based kernels into namespace runs, the counterpart of runs_avx2.
#define KERNO_RUNS_NS runs
#include "morph_runs_impl.hpp"
