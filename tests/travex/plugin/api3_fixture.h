// A framehost core reached through the API-3 table, as the toolkit sees it,
// with VaporGlobals::API set the way the entry point sets it.
#pragma once

#include "plugin/vapor_globals.h"

#include <gtest/gtest.h>

class Api3Test : public ::testing::Test {
public:
    void SetUp() override {
        api_ = getVapourSynthAPI(VaporGlobals::ApiVersion);
        if (!api_) GTEST_SKIP() << "the host library provides no API table";
        // The toolkit finds the same table on its own.
        ASSERT_EQ(VaporGlobals::ObtainHostAPI(), api_);
        VaporGlobals::API = api_;
        core_ = api_->createCore(1);
        ASSERT_NE(core_, nullptr);
    }
    void TearDown() override {
        if (core_) api_->freeCore(core_);
    }

    // A float gray clip of constant value, through std.BlankClip.
    VSNodeRef *Blank(int width, int height, double value, int length = 1) {
        VSMap *args = api_->createMap();
        api_->propSetInt(args, "width", width, paReplace);
        api_->propSetInt(args, "height", height, paReplace);
        api_->propSetInt(args, "length", length, paReplace);
        api_->propSetInt(args, "format", pfGrayS, paReplace);
        api_->propSetFloat(args, "color", value, paReplace);
        VSMap *out = api_->invoke(api_->getPluginByNs("std", core_), "BlankClip", args);
        api_->freeMap(args);
        VSNodeRef *node = api_->propGetNode(out, "clip", 0, nullptr);
        api_->freeMap(out);
        return node;
    }

    float FirstSample(VSNodeRef *node, int n) {
        char error[256] = {0};
        const VSFrameRef *f = api_->getFrame(n, node, error, sizeof error);
        if (!f) {
            ADD_FAILURE() << "frame " << n << ": " << error;
            return -1;
        }
        const float v = reinterpret_cast<const float *>(api_->getReadPtr(f, 0))[0];
        api_->freeFrame(f);
        return v;
    }

    const VSAPI *api_ = nullptr;
    VSCore *core_ = nullptr;
};
