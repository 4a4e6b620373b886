// The search workspaces and accumulators a filter keeps from one frame to
// the next must leave nothing behind: every frame of a clip pulled in order
// on one worker equals the same frame from a filter that makes no other.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every sample row of every plane.
std::vector<uint8_t> BytesOf(const fh::Frame &f) {
    // Copies only the samples, packed row after row, so that two frames can be compared with one
    // vector equality.
    std::vector<uint8_t> out;
    for (int p = 0; p < f.format().numPlanes; p++)
        for (int y = 0; y < f.height(p); y++) {
            // Rows are found by the stride but copied by the width: the bytes between the end of a
            // row and the next one may differ between equal frames and must stay out.
            const uint8_t *row = f.read_ptr(p) + f.stride(p) * y;
            out.insert(out.end(), row, row + ptrdiff_t(f.width(p)) * f.format().bytesPerSample);
        }
    return out;
}

// A texture moving differently in every frame, with noise, so that each
// frame's vectors and distortions differ from the last one's.
float Sample(int n, int p, int x, int y) {
    // Over the six frames of kShape the pairs are (-3, -2), (-2, 1), (1, -1), (-1, 2), (-1, 0) and
    // (1, -2), so no two frames are given the same motion.
    const double dx = (n * n) % 7 - 3, dy = (3 * n) % 5 - 2;
    // The noise is a hash of the position, not a random stream: each graph builds its source anew,
    // and all of them must see the same picture whatever order the samples are asked for in. The
    // unsigned products wrap, which is well defined.
    const uint32_t h = uint32_t(n) * 73856093u ^ uint32_t(p) * 19349663u ^ uint32_t(x) * 83492791u ^
                       uint32_t(y) * 2654435761u;
    // The noise runs from 0 to 999 * 2e-5, just under 0.02.
    return PanningTexture(n, dx, dy, p, x, y) + float((h >> 8) % 1000) * 2e-5f;
}

using Graph = std::function<fh::Clip(const fh::Core &)>;

// Pulls all frames in order from one instance of the graph and compares each with the same frame
// from an instance built just for it. The graph must therefore give the same result on every call,
// and build its filters inside the call: a filter shared between calls would bring its kept state
// into the fresh side too.
void ExpectFramesOfFreshFilters(const Graph &graph, const std::string &what) {
    // One worker makes consecutive frames follow each other on the same kept workspace. The core
    // is declared before the clips so that it is destroyed after them.
    fh::Core core(1);
    const fh::Clip reused = graph(core);
    for (int n = 0; n < reused.num_frames(); n++) {
        // Built inside the loop, so its last filter is asked for frame n alone. Frame 0 has no
        // predecessor on either side; left-over state can show from frame 1 on.
        const fh::Clip fresh = graph(core);
        EXPECT_EQ(BytesOf(reused.frame(n)), BytesOf(fresh.frame(n))) << what << ", frame " << n;
    }
}

// Small on purpose of cost: a clip of N output frames builds the whole graph N + 1 times for each
// case.
constexpr ClipShape kShape{96, 80, 6};

fh::Clip Source(const fh::Core &core) { return MakeFloatClip(core, kShape, Sample); }

// Every graph here that needs no other pel goes through this one, so that searches and the filters
// using their vectors agree on the super clip's layout.
fh::Clip SuperOf(const fh::Core &core, const fh::Clip &clip) {
    return core.clip("trvf", "Super", fh::Map().set("clip", clip).set("pel", 2));
}

// Each case changes the search arguments and runs twice: once with Analyze as the last filter,
// once with Recalculate fed by that same Analyze, so that the second run has two filters in a row
// that keep state.
TEST(FrameReuse, AnalyzeAndRecalculateForgetTheFrameBefore) {
    const struct {
        const char *what;
        std::function<void(fh::Map &)> args;
    } cases[] = {
        {"defaults", [](fh::Map &) {}},
        {"one level", [](fh::Map &m) { m.set("levels", 1); }},
        {"backward, overlap, divide 2", [](fh::Map &m) { m.set("isb", 1).set("overlap", 4).set("divide", 2); }},
        {"global, truemotion", [](fh::Map &m) { m.set("global", 1).set("truemotion", 1); }},
        {"dct 1", [](fh::Map &m) { m.set("dct", 1); }},
        {"dct 5, exhaustive", [](fh::Map &m) { m.set("dct", 5).set("search", 3).set("searchparam", 3); }},
        {"bad sad retries", [](fh::Map &m) { m.set("badsad", 10.0).set("badrange", -6); }},
        {"trymany, umh", [](fh::Map &m) { m.set("trymany", 1).set("search", 5).set("chroma", 0); }},
    };
    for (const auto &c : cases) {
        const auto analyze = [&](const fh::Core &core) {
            // The map is made anew on each call, since the case's arguments and the super clip are
            // written into it.
            fh::Map m;
            c.args(m);
            return core.clip("trvf", "Analyze", m.set("super", SuperOf(core, Source(core))));
        };
        ExpectFramesOfFreshFilters(analyze, std::string("Analyze, ") + c.what);
        ExpectFramesOfFreshFilters(
            [&](const fh::Core &core) {
                // The vectors come from analyze(core), which builds a source and super clip of its
                // own; they match this one because Source is deterministic. Block size 4 is set
                // here and not in the cases, so the refined grid is the same size of block
                // throughout.
                return core.clip("trvf", "Recalculate", fh::Map()
                                                            .set("super", SuperOf(core, Source(core)))
                                                            .set("vectors", analyze(core))
                                                            .set("blksize", 4)
                                                            .set("thsad", 0.0));
            },
            std::string("Recalculate, ") + c.what);
    }
}

// Both filters are run without overlap and with overlap 4, as blocks that overlap add to samples
// their neighbours have already written, where a sum not cleared between frames would show.
TEST(FrameReuse, DegrainAndCompensateStartEachFrameFromZero) {
    for (int overlap : {0, 4}) {
        // Degrain takes a multi-vector clip, hence the radius; Compensate takes the vectors of one
        // direction and gets a clip made without it.
        const auto vectors = [=](const fh::Core &core, const fh::Clip &super, bool multi) {
            fh::Map m = fh::Map().set("super", super).set("overlap", overlap);
            if (multi) m.set("radius", 2);
            return core.clip("trvf", "Analyze", m);
        };
        const std::string what = "overlap " + std::to_string(overlap);
        ExpectFramesOfFreshFilters(
            [&](const fh::Core &core) {
                const fh::Clip src = Source(core), super = SuperOf(core, src);
                // The very high thsad helps keep references in use: a weight is 0 once the SAD
                // reaches the threshold, and a frame made of the source alone would hide left-over
                // sums.
                return core.clip("trvf", "Degrain", fh::Map()
                                                        .set("clip", src)
                                                        .set("super", super)
                                                        .set("mvmulti", vectors(core, super, true))
                                                        .set("thsad", std::vector<double>{100000.0}));
            },
            "Degrain, " + what);
        ExpectFramesOfFreshFilters(
            [&](const fh::Core &core) {
                const fh::Clip src = Source(core), super = SuperOf(core, src);
                return core.clip("trvf", "Compensate", fh::Map()
                                                           .set("clip", src)
                                                           .set("super", super)
                                                           .set("vectors", vectors(core, super, false))
                                                           .set("thsad", 100000.0));
            },
            "Compensate, " + what);
    }
}

// Interpolators keep their pyramids, masks and fields between frames;
// FlowFPS keeps the fields of a pair for the next frame between the same
// two source frames (three frames per source frame give two per pair).
TEST(FrameReuse, InterpolatorsForgetTheFrameBefore) {
    // Returns a graph for the named filter. The returned function outlives this call, so it
    // captures by value; the inner one is used up before its caller returns and can capture by
    // reference.
    const auto interpolator = [](const char *function, fh::Map extra, int overlap) {
        return [=](const fh::Core &core) {
            const fh::Clip src = Source(core), super = SuperOf(core, src);
            const auto vectors = [&](bool backward) {
                return core.clip("trvf", "Analyze", fh::Map().set("super", super).set("isb", int(backward))
                                                        .set("overlap", overlap));
            };
            // Copied because the graph is called once per frame and more, and set changes the map
            // it is called on; the captured one stays as given.
            fh::Map args(extra);
            return core.clip("trvf", function, args.set("clip", src).set("super", super).set("mvbw", vectors(true))
                                                   .set("mvfw", vectors(false)));
        };
    };
    // Two overlaps with three modes make six runs; the mode and overlap go into the message, as
    // the frame number alone would not tell them apart.
    for (int overlap : {0, 4})
        for (int mode : {0, 3, 6})
            ExpectFramesOfFreshFilters(interpolator("BlockFPS", fh::Map().set("mode", mode).set("num", 75), overlap),
                                       "BlockFPS mode " + std::to_string(mode) + ", overlap " +
                                           std::to_string(overlap));
    ExpectFramesOfFreshFilters(interpolator("FlowInter", fh::Map().set("time", 30.0), 4), "FlowInter");
    for (int mask : {0, 1, 2})
        ExpectFramesOfFreshFilters(interpolator("FlowFPS", fh::Map().set("mask", mask).set("num", 75), 4),
                                   "FlowFPS mask " + std::to_string(mask));
}

} // namespace

// The helpers above have internal linkage but remain visible to the end of the file, so this test
// can use them from outside the namespace.
TEST(FrameReuse, FlowAndFlowBlurFieldsForgetTheFrameBefore) {
    for (int pel : {1, 2}) {
        const auto vectors = [](const fh::Core &core, const fh::Clip &super, bool backward) {
            return core.clip("trvf", "Analyze", fh::Map().set("super", super).set("isb", int(backward)));
        };
        // Takes the place of SuperOf, which fixes pel at 2, so that the same fields are also
        // checked at whole-sample precision.
        const auto super = [=](const fh::Core &core, const fh::Clip &src) {
            return core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", pel));
        };
        const std::string what = ", pel " + std::to_string(pel);
        for (int mode : {0, 1})
            ExpectFramesOfFreshFilters(
                [&](const fh::Core &core) {
                    const fh::Clip src = Source(core), s = super(core, src);
                    return core.clip("trvf", "Flow", fh::Map()
                                                         .set("clip", src)
                                                         .set("super", s)
                                                         .set("vectors", vectors(core, s, false))
                                                         .set("mode", mode));
                },
                "Flow mode " + std::to_string(mode) + what);
        ExpectFramesOfFreshFilters(
            [&](const fh::Core &core) {
                // The super clip is built once and shared by both searches and the filter.
                // FlowBlur needs vectors in both directions, where Flow above is given only those
                // with isb 0.
                const fh::Clip src = Source(core), s = super(core, src);
                return core.clip("trvf", "FlowBlur", fh::Map()
                                                         .set("clip", src)
                                                         .set("super", s)
                                                         .set("mvbw", vectors(core, s, true))
                                                         .set("mvfw", vectors(core, s, false)));
            },
            "FlowBlur" + what);
    }
}
