// The objects one frame request of Analyze or Recalculate searches with
// (every level's planes and scratch, the dct), made once per concurrent
// request and reused by the following ones.
#pragma once

#include "plugin/instance_pool.h"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"

#include <functional>
#include <memory>

struct SearchWorkspace {
    GroupOfPlanes gop;
    std::unique_ptr<DCTFFTW> dct;   // with a dct mode only
};

using SearchWorkspaces = InstancePool<SearchWorkspace>;

// Workspaces of groups made by `makeGroup`, with a dct of bw x bh blocks
// when dctMode is not 0.
inline std::unique_ptr<SearchWorkspaces> MakeSearchWorkspaces(std::function<GroupOfPlanes()> makeGroup, int bw,
                                                              int bh, int dctMode) {
    return std::make_unique<SearchWorkspaces>([makeGroup = std::move(makeGroup), bw, bh, dctMode] {
        auto w = std::unique_ptr<SearchWorkspace>(new SearchWorkspace{makeGroup(), nullptr});
        if (dctMode != 0) w->dct = std::make_unique<DCTFFTW>(bw, bh, dctMode);
        return w;
    });
}
