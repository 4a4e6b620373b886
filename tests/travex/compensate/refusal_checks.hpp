// What a refused create function leaves behind: every clip argument goes
// through a counted pass-through, so a test sees both the message and
// whether every reference the function took was given back.
#pragma once

#include "../../host/test_filters.hpp"

#include <framehost/host.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The error of ns.function(args) with every clip argument behind a counted
// pass-through; `released` tells whether each of them was freed once the
// caller's own references went, that is whether the refused function kept
// nothing.
struct RefusalResult {
    std::string error;
    bool released = false;
};

inline RefusalResult Refusal(const fh::Core &core, const char *ns, const char *function, const fh::Map &args,
                             const std::vector<const char *> &clipKeys) {
    // A pass-through that is never freed would count into it later: then
    // the counter is left to it.
    auto *frees = new std::atomic<int>(0);
    RefusalResult r;
    {
        fh::Map wrapped = args;
        for (const char *key : clipKeys) wrapped.set(key, fhtest::pass(core, args.get_clip(key), fmParallel, false, frees));
        r.error = core.error_of(ns, function, wrapped);
    }
    // A frame fetched at create lets go of its context on a worker, which
    // may finish a moment after the fetch returned.
    for (int wait = 0; wait < 200 && frees->load() != int(clipKeys.size()); wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.released = frees->load() == int(clipKeys.size());
    if (r.released) delete frees;
    return r;
}

struct RefusalRow {
    const char *name;
    fh::Map args;
    std::string message;
};

// Every row refused with its message, each releasing every clip argument.
inline void ExpectRefusals(const fh::Core &core, const char *function, const std::vector<RefusalRow> &rows) {
    for (const RefusalRow &r : rows) {
        const RefusalResult result = Refusal(core, "trvf", function, r.args, {"clip", "super", "mvbw", "mvfw"});
        EXPECT_EQ(result.error, r.message) << r.name;
        EXPECT_TRUE(result.released) << r.name;
    }
}
