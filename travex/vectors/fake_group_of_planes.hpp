// The parsed vectors of one vector frame, level by level (index 0 =
// finest).  Built from a description; each Update overwrites every vector
// and the validity, so one object serves frame after frame.
#pragma once

#include "vectors/vector_layout.hpp"

#include <cstdint>
#include <vector>

class MVClipDicks;

struct BlockVector {
    int x = 0;  // block position in pixels of its level
    int y = 0;
    VectorStructure vector{0, 0, -1.0};
};

struct LevelVectors {
    int coveredWidth = 0;
    int coveredHeight = 0;
    int blocksX = 0;
    int blocksY = 0;
    int blockWidth = 0;
    int blockHeight = 0;
    int blockCount = 0;
    int pel = 1;
    int log2Pel = 0;
    int scale = 1;
    int level = 0;
    int overlapX = 0;
    int overlapY = 0;
    std::vector<BlockVector> blocks;

    const BlockVector &operator[](int k) const { return blocks[k]; }
};

class FakeGroupOfPlanes {
public:
    explicit FakeGroupOfPlanes(const MVClipDicks &description);

    // Parses a vector frame given as its meaningful bytes.  Every offset and
    // count is checked against frameBytes and the description before it is
    // used.  Throws MVException.
    void Update(const uint8_t *frame, int64_t frameBytes);

    // True when the last parsed frame's vectors were searched.
    bool isUsable() const { return validity_; }

    // The scene-change rule every consumer applies: more than thSCD2 finest
    // blocks with a SAD above thSCD1, or vectors that were never searched.
    bool isSceneChange(double thSCD1, double thSCD2) const;

    int levelCount() const { return static_cast<int>(levels_.size()); }
    const LevelVectors &level(int i) const { return levels_[i]; }
    const BlockVector &block(int level, int k) const { return levels_[level].blocks[k]; }
    int coveredWidth() const { return coveredWidth_; }
    int coveredHeight() const { return coveredHeight_; }
    int yRatioUV() const { return yRatioUV_; }

protected:
    const MVClipDicks &description_;

private:
    bool validity_ = false;
    int coveredWidth_ = 0;
    int coveredHeight_ = 0;
    int yRatioUV_ = 1;
    std::vector<LevelVectors> levels_;
};
