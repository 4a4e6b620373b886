#include "plugin/fftw_plan_mutex.h"

namespace travex {
// Constant-initialised, so it exists before any constructor of another
// translation unit could plan a transform.
constinit std::mutex g_fftw_plans_mutex;
}
