// The pool lives in the plugin kit; this name stays for the toolkit's code.
#pragma once

#include "framehost/kit/instance_pool.hpp"

using fh::kit::InstancePool;
