// Byte layout of vector frames, shared by the writers (Analyze, Recalculate)
// and the reader.  A vector frame is one row of a gray 8-bit frame:
//
//   bytes 0 .. 255      header area: word 0 = header size (256), words 1..19
//                       the VectorClipHeader, bytes 80..255 zero
//   bytes 256 ..        vector area of T words:
//                         word 0 = T, word 1 = validity (1 searched, 0 default),
//                         then one level array per level, coarsest first:
//                         a size word 4*B + 1 and B 16-byte records
//                         (int32 x, int32 y, double sad), raster order.
//
// With divide the finest searched array is followed by the divided array
// (size word 16*B + 1, 4*B records) and the header describes the divided grid.
//
// Records sit at 4-byte alignment only, so every access goes through
// memcpy; never cast a frame pointer to double* or int32_t*.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

static_assert(std::endian::native == std::endian::little,
              "vector frames are little-endian and stored without conversion");

// One block vector.  x, y: 1/pel pixel at the finest level, whole pixels of
// the level elsewhere; positive right and down.  sad on the 0-255 scale.
struct VectorStructure {
    int32_t x = 0;
    int32_t y = 0;
    double sad = 0.0;
};

inline constexpr int32_t kVectorHeaderSize = 256;   // bytes of the header area
inline constexpr int32_t kVectorMagic = 0x564D;      // "MV\0\0"
inline constexpr int32_t kVectorVersion = 5;
inline constexpr int kVectorHeaderWords = 20;        // word 0 plus the 19 header fields
inline constexpr int kVectorRecordWords = 4;         // one VectorStructure in a frame
inline constexpr int kVectorRecordBytes = 16;

// Header flag bits.
inline constexpr int32_t flagBackward = 2;
inline constexpr int32_t flagChroma = 8;

// Words 1..19 of the header area, in storage order.
struct VectorClipHeader {
    int32_t vectorMagic = kVectorMagic;
    int32_t vectorVersion = kVectorVersion;
    int32_t blockSizeX = 0;
    int32_t blockSizeY = 0;
    int32_t pel = 1;
    int32_t levelCount = 0;
    int32_t deltaFrame = 0;
    int32_t isBackward = 0;     // writers store 0 or 1; readers look at the low byte
    int32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t overlapX = 0;
    int32_t overlapY = 0;
    int32_t blockCountX = 0;
    int32_t blockCountY = 0;
    int32_t yRatioUV = 1;
    int32_t xRatioUV = 1;
    int32_t hPadding = 0;
    int32_t vPadding = 0;
};
static_assert(sizeof(VectorClipHeader) == 19 * 4);

// Block grid of one level.
struct LevelGrid {
    int32_t blocksX = 0;
    int32_t blocksY = 0;
    int64_t count() const { return int64_t(blocksX) * blocksY; }
    bool operator==(const LevelGrid &) const = default;
};

// Width and height covered by the finest grid (Wb, Hb).
int64_t VectorCoveredWidth(const VectorClipHeader &h);
int64_t VectorCoveredHeight(const VectorClipHeader &h);

// Blocks of one dimension at the finest level: (size - overlap) / (block - overlap).
// Requires block > overlap.
int32_t BlockCountFor(int64_t size, int32_t blockSize, int32_t overlap);

// Grid of level `level` (0 = finest) by the shared rule:
// ((Wb >> level) - overlapX) / (blockSizeX - overlapX), likewise vertically.
// Requires blockSize > overlap.  Seen through a divided header with a
// nonzero overlap, levels >= 1 of this rule can differ from the searched
// levels that were written (the halved overlap shifts Wb; see
// DividedFrameLevelGrid); the size words are always those of the arrays as
// written.
LevelGrid VectorLevelGrid(const VectorClipHeader &h, int level);

// Words of one level array of `blocks` records, size word included.
constexpr int64_t LevelArrayWords(int64_t blocks) { return kVectorRecordWords * blocks + 1; }

// T for a header as stored in frames: 2 + the sum of every level array.
// For a divided header this equals the writer's count (its level 0 is the
// divided array) only without overlap; writers use VectorAreaWordsSearched.
int64_t VectorAreaWords(const VectorClipHeader &h);

// T as a writer lays it out: the levels of the searched header, plus the
// divided array after level 0 when divide is 1 or 2.
int64_t VectorAreaWordsSearched(const VectorClipHeader &searched, int divide);

// Width in bytes of a vector frame with a vector area of T words.
constexpr int64_t VectorFrameBytes(int64_t totalWords) { return kVectorHeaderSize + 4 * totalWords; }

// The header a divided search stores: block size and overlaps halved,
// block counts doubled, one more level.
VectorClipHeader DividedHeader(const VectorClipHeader &searched);

// The searched header behind a divided one: block size and overlaps doubled,
// block counts halved, one level less.  Only meaningful when
// HeaderCouldBeDivided(h).
VectorClipHeader UndividedHeader(const VectorClipHeader &divided);

// Whether h may describe a divided search: even block counts that are twice
// the grid rule of UndividedHeader(h), at least two levels.  Without overlap
// both readings give the same arrays; with overlap the arrays of levels >= 1
// as written follow UndividedHeader(h) one level down, which can differ from
// VectorLevelGrid(h, level): a reader tells them apart by the size words.
bool HeaderCouldBeDivided(const VectorClipHeader &h);

// Grid of level >= 1 of a divided frame as written: level - 1 of the search.
LevelGrid DividedFrameLevelGrid(const VectorClipHeader &divided, int level);

// Grid of the array of level `level` (0 = finest) that a writer stores under
// header h: VectorLevelGrid, except for levels >= 1 of a divided frame.
LevelGrid StoredLevelGrid(const VectorClipHeader &h, bool divided, int level);

// Byte offset of the vector area of a frame of frameBytes bytes whose level
// arrays are laid out exactly for `grids` (index 0 = finest): the header
// size, rounded down to a multiple of 4, at least 80; T = 2 + the sum of the
// arrays; every size word 4*B + 1; all of it inside the frame.  -1 when the
// frame is laid out otherwise.  Only word 0 of the header is looked at.
int64_t CheckedVectorArea(const uint8_t *frame, int64_t frameBytes, std::span<const LevelGrid> grids);

// Reference frame of vector frame n (64-bit, may lie outside the clip).
constexpr int64_t VectorReferenceFrame(int64_t n, int32_t deltaFrame, bool isBackward) {
    if (deltaFrame <= 0) return -int64_t(deltaFrame);
    return isBackward ? n + deltaFrame : n - deltaFrame;
}

// Multi-vector clip of radius r: entry j of every group of 2*r frames.
struct MultiVectorEntry {
    bool isBackward;
    int32_t delta;
};
// j < r: backward with delta r - j; j >= r: forward with delta j - r + 1.
constexpr MultiVectorEntry MultiVectorEntryAt(int32_t radius, int32_t j) {
    return j < radius ? MultiVectorEntry{true, radius - j} : MultiVectorEntry{false, j - radius + 1};
}
// Inverse of MultiVectorEntryAt: the offset of (direction, delta) in a group.
constexpr int32_t MultiVectorOffset(int32_t radius, bool isBackward, int32_t delta) {
    return isBackward ? radius - delta : radius + delta - 1;
}

// Word and record access at any 4-byte position.
inline void StoreVectorWord(uint8_t *p, int32_t v) { std::memcpy(p, &v, 4); }
inline int32_t LoadVectorWord(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreVectorRecord(uint8_t *p, const VectorStructure &v) {
    std::memcpy(p, &v.x, 4);
    std::memcpy(p + 4, &v.y, 4);
    std::memcpy(p + 8, &v.sad, 8);
}
inline VectorStructure LoadVectorRecord(const uint8_t *p) {
    VectorStructure v;
    std::memcpy(&v.x, p, 4);
    std::memcpy(&v.y, p + 4, 4);
    std::memcpy(&v.sad, p + 8, 8);
    return v;
}

// Writes word 0 (256), the 19 header words and zeroes bytes 80..255.
// `frame` must hold at least kVectorHeaderSize bytes.
void WriteVectorHeader(uint8_t *frame, const VectorClipHeader &h);

// Reads words 1..19.  `frame` must hold at least kVectorHeaderWords * 4 bytes.
VectorClipHeader ReadVectorHeader(const uint8_t *frame);

// Writes the default content of a whole vector area laid out for `searched`
// (with the divided array when divide is 1 or 2): T, validity 0, every size
// word, and every record (0, 0, blockSizeX * blockSizeY).
// `area` must hold VectorAreaWordsSearched(searched, divide) words.
void WriteDefaultVectorArea(uint8_t *area, const VectorClipHeader &searched, int divide);
