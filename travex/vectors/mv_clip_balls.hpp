// Reader of one vector frame of a described vector clip.
#pragma once

#include "vectors/fake_group_of_planes.hpp"
#include "vectors/mv_clip_dicks.hpp"

#include "vsapi3.h"

class MVClipBalls : public FakeGroupOfPlanes {
public:
    MVClipBalls(const MVClipDicks *description, const VSAPI *vsapi)
        : FakeGroupOfPlanes(*description), vsapi_(vsapi) {}

    using FakeGroupOfPlanes::Update;

    // Parses the frame; the caller keeps and releases it.  Throws MVException.
    void Update(const VSFrameRef *frame) {
        const int64_t bytes = VectorFrameBytesOf(frame, vsapi_);
        Update(bytes < 0 ? nullptr : vsapi_->getReadPtr(frame, 0), bytes);
    }

    // The scene-change rule with the description's thresholds.
    bool isSceneChange() const {
        return FakeGroupOfPlanes::isSceneChange(description_.thSCD1, description_.thSCD2);
    }

private:
    const VSAPI *vsapi_;
};
