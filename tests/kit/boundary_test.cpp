// The kit's exception boundary, against stand-ins for the two API tables:
// which texts carry the filter's name, which table call reports them, and
// that held frames are released on every path.
#include "framehost/kit/boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Map {
    std::string error;
};
struct Context {
    std::string error;
};
// Frames carry no data because the tests tell them apart by address alone.
struct Frame {};

// Only the members the kit calls; the API-3 table reports map errors
// through setError, the API-4 table through mapSetError.
struct Api3 {
    void setError(Map *m, const char *text) const { m->error = text; }
    void setFilterError(const char *text, Context *c) const { c->error = text; }
    void freeFrame(const Frame *f) const { freed->push_back(f); }
    // The table's methods are const, as the kit gets a pointer to a const table, so releases are
    // logged through this pointer into a vector that the test owns.
    std::vector<const Frame *> *freed;
};
// There is no setError here and no mapSetError in Api3, so GuardCreate builds for both only if it
// picks the reporting call from the table's type.
struct Api4 {
    void mapSetError(Map *m, const char *text) const { m->error = text; }
};

// Passed to GuardGetFrame as a template argument, this type marks errors whose text goes out
// without the filter name. GuardCreate gets no such list and puts the name in front of the same
// text.
struct ReaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each body runs through both guards, and the two expected texts differ only for the listed type.
// An empty text means that nothing is reported.
const struct {
    const char *label;
    std::function<void()> body;
    const char *create;   // reported by GuardCreate
    const char *getFrame; // reported by GuardGetFrame<ReaderError>
} kCases[] = {
    {"fixed text", [] { throw fh::kit::CompleteError("Only 8-16 bit int formats supported"); },
     "Only 8-16 bit int formats supported", "Only 8-16 bit int formats supported"},
    {"listed type", [] { throw ReaderError("Travex: invalid clip."); }, "Dilate: Travex: invalid clip.",
     "Travex: invalid clip."},
    {"other error", [] { throw std::runtime_error("cannot copy the frame"); }, "Dilate: cannot copy the frame",
     "Dilate: cannot copy the frame"},
    {"allocation", [] { throw std::bad_alloc(); }, "Dilate: std::bad_alloc", "Dilate: std::bad_alloc"},
    {"not an exception", [] { throw 42; }, "Dilate: unknown error", "Dilate: unknown error"},
    {"success", [] {}, "", ""},
};

TEST(KitBoundary, NamesEveryTextButTheFixedOnes) {
    std::vector<const Frame *> freed;
    const Api3 api3{&freed};
    const Api4 api4;
    Frame produced;
    for (const auto &c : kCases) {
        // Maps and context are made anew for each case, so a text left from the case before cannot
        // hide a missing report.
        Map out3, out4;
        fh::kit::GuardCreate("Dilate", &out3, &api3, c.body);
        fh::kit::GuardCreate("Dilate", &out4, &api4, c.body);
        EXPECT_EQ(out3.error, c.create) << c.label;
        EXPECT_EQ(out4.error, c.create) << c.label;

        Context ctx;
        const Frame *f = fh::kit::GuardGetFrame<ReaderError>("Dilate", &ctx, &api3, [&]() -> const Frame * {
            c.body();
            return &produced;
        });
        EXPECT_EQ(ctx.error, c.getFrame) << c.label;
        // The first character of the expected text decides: an empty string starts with the
        // terminating zero, so the produced frame must come back, while any other text demands
        // null.
        EXPECT_EQ(f, *c.getFrame ? nullptr : &produced) << c.label;
    }
}

TEST(KitBoundary, HeldFramesAreReleasedUnlessHandedOn) {
    std::vector<const Frame *> freed;
    const Api3 api{&freed};
    Frame a, b;
    Context ctx;
    const Frame *result = fh::kit::GuardGetFrame("Text", &ctx, &api, [&]() -> const Frame * {
        fh::kit::HeldFrame src(static_cast<const Frame *>(&a), &api);
        fh::kit::HeldFrame dst(static_cast<const Frame *>(&b), &api);
        // Releasing dst takes b out of its holder, so leaving the lambda frees only a, which src
        // still holds.
        return dst.release();
    });
    EXPECT_EQ(result, &b);
    EXPECT_EQ(freed, std::vector<const Frame *>{&a});

    // The log collects over both calls and is emptied here so that the second check sees only its
    // own releases.
    freed.clear();
    result = fh::kit::GuardGetFrame("Text", &ctx, &api, [&]() -> const Frame * {
        fh::kit::HeldFrame src(static_cast<const Frame *>(&a), &api);
        fh::kit::HeldFrame dst(static_cast<const Frame *>(&b), &api);
        throw std::runtime_error("drawing failed");
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ctx.error, "Text: drawing failed");
    // Unwinding destroys the holders in reverse order of construction, so b, held by dst, is freed
    // before a.
    EXPECT_EQ(freed, (std::vector<const Frame *>{&b, &a}));
}

// A table that also serves one input.
struct InputApi : Api3 {
    // The node is read through the pointer at once, so the log holds its value: requesting frame 3
    // from node 7 gives the pair {7, 3}.
    void requestFrameFilter(int n, int *node, Context *) const { requested->push_back({*node, n}); }
    const Frame *getFrameFilter(int, int *, Context *) const { return source; }
    std::vector<std::pair<int, int>> *requested;
    const Frame *source;
};

TEST(KitBoundary, AFrameFromItsInputFrame) {
    std::vector<const Frame *> freed;
    std::vector<std::pair<int, int>> requested;
    Frame source, made;
    // The inner braces fill the Api3 base with the release log; the other two values go to the
    // members that InputApi adds.
    const InputApi api{{&freed}, &requested, &source};
    int node = 7;
    Context ctx;
    auto make = [&](const Frame *src) -> const Frame * {
        EXPECT_EQ(src, &source);
        return &made;
    };
    // Activation values of the API-4 table: initial 0, all frames ready 1.
    EXPECT_EQ(fh::kit::FrameFromInput("Dilate", 3, 0, 0, 1, &node, &ctx, &api, make), nullptr);
    EXPECT_EQ(requested, (std::vector<std::pair<int, int>>{{7, 3}}));
    EXPECT_TRUE(freed.empty());
    // The third argument, 1, now equals the value for all frames ready, so the source is fetched,
    // passed to make and freed afterwards.
    EXPECT_EQ(fh::kit::FrameFromInput("Dilate", 3, 1, 0, 1, &node, &ctx, &api, make), &made);
    EXPECT_EQ(freed, std::vector<const Frame *>{&source}) << "the source is released, the new frame handed on";
    // An activation of -1 matches neither value: the result is null and the request count stays at
    // one.
    EXPECT_EQ(fh::kit::FrameFromInput("Dilate", 3, -1, 0, 1, &node, &ctx, &api, make), nullptr);
    EXPECT_EQ(requested.size(), 1u);

    freed.clear();
    // The source is already held when this throws, so it must be freed although no new frame
    // exists.
    auto fail = [&](const Frame *) -> const Frame * { throw std::runtime_error("no plane"); };
    EXPECT_EQ(fh::kit::FrameFromInput("Dilate", 3, 1, 0, 1, &node, &ctx, &api, fail), nullptr);
    EXPECT_EQ(ctx.error, "Dilate: no plane");
    EXPECT_EQ(freed, std::vector<const Frame *>{&source});
}

} // namespace
