// FFTW's planner is not thread-safe: every creation and destruction of an FFTW
// plan in the toolkit holds this lock.  It lives as long as the library.
#pragma once

#include <mutex>

namespace travex {
extern std::mutex g_fftw_plans_mutex;
}
