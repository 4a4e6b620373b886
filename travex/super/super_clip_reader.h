// Opening a super clip: its frame 0 carries the six Super_ properties from
// which every reader rebuilds the pyramid geometry.  The properties are
// outside input, so they are checked against the clip before any pyramid is
// bound to its frames.
#pragma once

#include "super/plane_geometry.h"
#include "vsapi3.h"

#include <cstdint>
#include <memory>

class MVGroupOfFrames;

// The six properties as read, before any check.
struct SuperClipProperties {
    int64_t height = 0;
    int64_t hpad = 0;
    int64_t vpad = 0;
    int64_t pel = 0;
    int64_t modeyuv = 0;
    int64_t levels = 0;
};

// Fetches frame 0 of the super clip and reads the properties.  With
// onlyHeightAndHpad only "Super_height" and "Super_hpad" are required (the
// others stay 0 when missing).  Throws FilterError with the text that
// follows "<Name>: ": the fetch failure with the host's message, or the
// missing-properties message naming superName ("trv.Super" for most readers).
SuperClipProperties ReadSuperClipProperties(VSNodeRef *super, const VSAPI *vsapi, const char *superName = "trv.Super",
                                            bool onlyHeightAndHpad = false);

// Whether the properties describe a pyramid that fits the super clip: pel 1,
// 2 or 4; hpad, vpad ≥ 0; 2·hpad < width; height ≥ 1; 1 ≤ levels ≤ the
// level count the sizes allow; modeyuv 1, or 7 with three planes; all
// levels' rows within the clip's height.
bool SuperClipPropertiesFit(const SuperClipProperties &props, const VSVideoInfo &superInfo);

// ReadSuperClipProperties, the fit check ("parameters from super clip appear
// to be wrong." on failure) and the derived geometry.  The clip must already
// have passed the input format check.
SuperClipGeometry OpenSuperClip(VSNodeRef *super, const VSAPI *vsapi, const char *superName = "trv.Super");

// A pyramid of the geometry bound, read-only, to one super frame: the planes
// in both `mode` and the super clip's mode.
std::unique_ptr<MVGroupOfFrames> BindSuperFrame(const SuperClipGeometry &g, int mode, const VSFrameRef *frame,
                                                const VSAPI *vsapi);
// The same into a pyramid made before for the clip's geometry, which a
// frame request can then reuse without allocating.
void BindSuperFrame(MVGroupOfFrames &pyramid, int mode, const VSFrameRef *frame, const VSAPI *vsapi);
