// The frame side that Analyze and Recalculate share: which super frames a
// vector frame needs, field parity and the field shift, and the pyramid of
// a super frame bound as search views.
#pragma once

#include "search/search_plane.hpp"
#include "super/mv_group_of_frames.h"
#include "super/super_clip_reader.h"

#include "vsapi3.h"

#include <cstdint>
#include <optional>
#include <vector>

// Requests super frame n, and the reference r too unless it lies outside
// the clip or is n itself; the lower number first.
void RequestSearchFrames(int n, int64_t r, bool referenceOutside, VSNodeRef *super, VSFrameContext *frameCtx,
                         const VSAPI *vsapi);

struct SearchFieldOrder {
    bool fields = false;
    std::optional<bool> tff;   // overrides _Field when given
};

// Field parity of super frame n.  Throws FilterError when _Field is missing
// while fields is on and tff was not given.
bool IsTopField(const SearchFieldOrder &order, int n, const VSFrameRef *frame, const VSAPI *vsapi);

// Sub-pixel shift between the fields of a frame and its reference: only
// with fields, pel > 1 and an odd delta, when the parities differ.
int SearchFieldShift(const SearchFieldOrder &order, int pel, int delta, bool currentTop, bool referenceTop);

// Levels 0 .. levels - 1 of a super frame as search views, the planes of
// planeMode only; made once, bound anew to each frame.
class SearchPyramid {
public:
    SearchPyramid(const SuperClipGeometry &g, int planeMode, int levels);
    // The views point into `frame`, which must outlive their use.
    const SearchFrame *Bind(const VSFrameRef *frame, const VSAPI *vsapi);

private:
    MVGroupOfFrames group;
    int planeMode;
    std::vector<SearchFrame> levels;
};
