// The run kernels for AVX2.  Everything shared (standard library, helpers)
// is included before the target switch, so that no inline function the
// other translation units also emit is compiled for AVX2.
#include "mirror.hpp"
#include "morph_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#pragma GCC target("avx2")
#define KERNO_RUNS_NS runs_avx2
#include "morph_runs_impl.hpp"
