// The objects one frame request of Analyze or Recalculate searches with
// (every level's planes and scratch, the dct, the views of the two super
// frames), made once per concurrent request and reused by the following
// ones.
#pragma once

#include "plugin/instance_pool.h"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"
#include "search/search_frames.hpp"

#include <memory>

struct SearchWorkspace {
    GroupOfPlanes gop;
    std::unique_ptr<DCTFFTW> dct;   // with a dct mode only
    SearchPyramid source, reference;
};

using SearchWorkspaces = InstancePool<SearchWorkspace>;

// Workspaces of groups searching under `searched`, with a dct of its block
// size when dctMode is not 0, reading the planes of planeMode of a super
// clip of geometry `super`.
inline std::unique_ptr<SearchWorkspaces> MakeSearchWorkspaces(const VectorClipHeader &searched, int divide,
                                                              int dctMode, const SuperClipGeometry &super,
                                                              int planeMode, const BlockKernelTables &kernels) {
    return std::make_unique<SearchWorkspaces>([searched, divide, dctMode, super, planeMode, &kernels] {
        auto w = std::unique_ptr<SearchWorkspace>(new SearchWorkspace{
            GroupOfPlanes(searched, divide, kernels), nullptr, SearchPyramid(super, planeMode, searched.levelCount),
            SearchPyramid(super, planeMode, searched.levelCount)});
        if (dctMode != 0) w->dct = std::make_unique<DCTFFTW>(searched.blockSizeX, searched.blockSizeY, dctMode);
        return w;
    });
}
