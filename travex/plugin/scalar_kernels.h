// The switch every kernel table of the toolkit reads when it is filled:
// FH_SCALAR_KERNELS set to a non-empty value other than "0" keeps the scalar
// references, for anyone who suspects a fast path.  The other plugins of the
// project read the same variable.
#pragma once

namespace travex {
bool ScalarKernelsForced();
}
