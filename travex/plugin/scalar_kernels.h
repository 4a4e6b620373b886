// The toolkit reads the kit's scalar switch (FH_SCALAR_KERNELS) like every
// plugin of the project.
#pragma once

#include "framehost/kit/kernels.hpp"

namespace travex {
using fh::kit::ScalarKernelsForced;
}
