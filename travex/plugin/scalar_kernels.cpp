/*
 * Reads the environment switch for scalar kernels: unset, empty or exactly "0" is off, while other
 * text, even "00", is on.
 */
#include "plugin/scalar_kernels.h"

#include <cstdlib>
#include <cstring>

namespace travex {

bool ScalarKernelsForced() {
    const char *v = std::getenv("FH_SCALAR_KERNELS");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace travex
