// The run kernels for AVX2: the same source as morph_runs.cpp, built with
// the AVX2 flags (fh_kernel_sources) in its own namespace.
#define KERNO_RUNS_NS runs_avx2
#include "morph_runs_impl.hpp"
