// The objects one frame request of Analyze or Recalculate searches with
// (every level's planes and scratch, the dct), made once per concurrent
// request and reused by the following ones.
#pragma once

#include "plugin/instance_pool.h"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"

#include <memory>

struct SearchWorkspace {
    GroupOfPlanes gop;
    std::unique_ptr<DCTFFTW> dct;   // with a dct mode only
};

using SearchWorkspaces = InstancePool<SearchWorkspace>;

// Workspaces of groups searching under `searched`, with a dct of its block
// size when dctMode is not 0.
inline std::unique_ptr<SearchWorkspaces> MakeSearchWorkspaces(const VectorClipHeader &searched, int divide,
                                                              int dctMode, const BlockKernelTables &kernels) {
    return std::make_unique<SearchWorkspaces>([searched, divide, dctMode, &kernels] {
        auto w = std::unique_ptr<SearchWorkspace>(
            new SearchWorkspace{GroupOfPlanes(searched, divide, kernels), nullptr});
        if (dctMode != 0) w->dct = std::make_unique<DCTFFTW>(searched.blockSizeX, searched.blockSizeY, dctMode);
        return w;
    });
}
