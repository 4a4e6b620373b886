// A warning through the host's log, once per filter instance, when most
// frames a filter has produced had no usable reference: with noisy footage
// and the default thscd1 every block looks changed, every reference counts
// as a scene change, and the output silently equals the input.  The only
// state a filter changes after creation; atomics, since frames of one
// instance are produced in parallel.
#pragma once

#include "vsapi3.h"

#include <atomic>
#include <cstdio>
#include <string>

class UnusableReferences {
public:
    // name: the filter's name; thscd1: as given, for the message.
    UnusableReferences(const char *name, double thscd1) : name_(name), thscd1_(thscd1) {}

    // Called once per produced frame.
    void Record(bool noneUsable, const VSAPI *vsapi) const {
        const int produced = produced_.fetch_add(1, std::memory_order_relaxed) + 1;
        const int unusable = unusable_.fetch_add(noneUsable ? 1 : 0, std::memory_order_relaxed) + (noneUsable ? 1 : 0);
        if (produced < kFirstFrames || 2 * unusable <= produced) return;
        if (warned_.exchange(true, std::memory_order_relaxed)) return;
        char text[512];
        std::snprintf(text, sizeof text,
                      "%s: %d of the %d frames produced so far had no usable reference (each a scene change or "
                      "outside the clip) and came out unchanged. On noisy footage block SADs exceed thscd1 (%g): "
                      "raise thscd1 and thsad for the noise level (see \"thscd1 and noise\" on the reference page "
                      "of trvf.%s).",
                      name_, unusable, produced, thscd1_, name_);
        vsapi->logMessage(mtWarning, text);
    }

private:
    // Enough frames that one scene change among them is no majority.
    static constexpr int kFirstFrames = 8;
    const char *name_;
    double thscd1_;
    mutable std::atomic<int> produced_{0}, unusable_{0};
    mutable std::atomic<bool> warned_{false};
};
