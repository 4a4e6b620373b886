// Counting concurrent calls of one filter instance, shared by both test
// plugins: the frames they return carry what was seen as properties, and a
// broken rule of the filter's mode becomes a frame error.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace fhtest {

struct CallProbe {
    std::atomic<int> calls{0}, production{0};
    std::atomic<int> max_calls{0}, max_production{0};
    std::atomic<int> serial_frame{-1}; // serial mode: the frame between initial and its end

    static void raise(std::atomic<int> &max, int v) {
        int m = max.load();
        while (v > m && !max.compare_exchange_weak(m, v)) {}
    }
    // Entered for every call; production marks an all-frames-ready call.
    void enter(bool is_production) {
        raise(max_calls, ++calls);
        if (is_production) raise(max_production, ++production);
        // Long enough for other workers to overlap when the mode allows it.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void leave(bool is_production) {
        if (is_production) --production;
        --calls;
    }
};

// The violation a mode's call counts show, or "" (modes numbered as API 4).
inline std::string mode_violation(int mode4, const CallProbe &p) {
    if (mode4 == 1 && p.max_production.load() > 1) return "two production calls at once";
    if ((mode4 == 2 || mode4 == 3) && p.max_calls.load() > 1) return "two calls at once";
    return "";
}

} // namespace fhtest
