// The plugin kit: what every plugin of the project shares, header-only so
// that the plugins stay separate libraries that link nothing of each
// other.  The error boundary of host callbacks (kit/boundary.hpp), the
// kernel switch, CPU check and table filling (kit/kernels.hpp), and the
// argument tables that the create functions and the reference pages read
// (kit/arguments.hpp).  The test seed is kit/test_seed.hpp; the entry and
// filter making of a one-function API-3 plugin, which needs the API-3
// header, is kit/api3_plugin.hpp.
#pragma once

#include "framehost/kit/boundary.hpp"
#include "framehost/kit/kernels.hpp"
