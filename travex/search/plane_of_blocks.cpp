#include "plane_of_blocks.hpp"

#include "dct_fftw.hpp"
#include "super/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

template <typename T>
T Median3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Floats of a scratch block plus one spare sample, rounded up to whole
// 64-byte lines as aligned_alloc requires.
float *AllocateScratch(int64_t samples) {
    const size_t bytes = (size_t(samples + 1) * sizeof(float) + 63) & ~size_t(63);
    void *p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<float *>(p);
}

uint8_t *Bytes(float *p) { return reinterpret_cast<uint8_t *>(p); }

// The 16 points of one UMH hexagon round, in search order.
constexpr int kUmhOffsets[16][2] = {{-4, 2}, {-4, 1}, {-4, 0}, {-4, -1}, {-4, -2}, {4, -2}, {4, -1}, {4, 0},
                                    {4, 1},  {4, 2},  {2, 3},  {0, 4},   {-2, 3},  {-2, -3}, {0, -4}, {2, -3}};

// Hexagon steps; entries 0 and 6, 1 and 7 repeat so that k - 1 .. k + 2 stay in range.
constexpr int kHexOffsets[8][2] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2}, {-2, 0}};
constexpr int kHexNext[8] = {5, 0, 1, 2, 3, 4, 5, 0};

} // namespace

void PlaneOfBlocks::AlignedFree::operator()(float *p) const { std::free(p); }

SearchLevelGeometry SearchLevelGeometryOf(const VectorClipHeader &searched, int level) {
    SearchLevelGeometry g;
    g.grid = VectorLevelGrid(searched, level);
    g.blockSizeX = searched.blockSizeX;
    g.blockSizeY = searched.blockSizeY;
    g.overlapX = searched.overlapX;
    g.overlapY = searched.overlapY;
    g.pel = level == 0 ? searched.pel : 1;
    g.level = level;
    g.flags = searched.flags | (level == searched.levelCount - 1 ? kFlagCoarsest : 0);
    g.xRatioUV = searched.xRatioUV;
    g.yRatioUV = searched.yRatioUV;
    return g;
}

PlaneOfBlocks::PlaneOfBlocks(const SearchLevelGeometry &g, const BlockKernelTables &kernels)
    : nBlkX(g.grid.blocksX), nBlkY(g.grid.blocksY), nBlkCount(g.grid.count()), nBlkSizeX(g.blockSizeX),
      nBlkSizeY(g.blockSizeY), nPel(g.pel), nLogPel(Log2Of(g.pel)), nLevel(g.level < 0 ? 0 : g.level),
      nScale(1 << (g.level < 0 ? 0 : g.level)), nFlags(g.flags), nOverlapX(g.overlapX), nOverlapY(g.overlapY),
      xRatioUV(g.xRatioUV), yRatioUV(g.yRatioUV), nLogxRatioUV(Log2Of(g.xRatioUV)), nLogyRatioUV(Log2Of(g.yRatioUV)),
      chroma((g.flags & flagChroma) != 0) {
    const int bw = g.blockSizeX, bh = g.blockSizeY;
    sadLuma = SadKernel(kernels, bw, bh);
    lumaSum = LumaKernel(kernels, bw, bh);
    copyLuma = CopyKernel(kernels, bw, bh);
    copyChroma = CopyKernel(kernels, bw / xRatioUV, bh / yRatioUV);
    sadChroma = chroma ? SadKernel(kernels, bw / xRatioUV, bh / yRatioUV) : nullptr;
    satdLuma = SatdKernel(kernels, bw, bh);
    if (!sadLuma || !lumaSum || !copyLuma) throw std::invalid_argument("no kernel for this block size");
    if (chroma && (!sadChroma || !copyChroma))
        throw std::invalid_argument("no chroma kernel for this block size and subsampling");
    veryBigSAD = double(bw) * bh;
    vectorFields.assign(size_t(nBlkCount), VectorStructure{0, 0, 0.0});

    const int64_t area = int64_t(bw) * bh;
    const int64_t chromaArea = int64_t(bw / xRatioUV) * (bh / yRatioUV);
    srcPitch = intptr_t(bw) * 4;
    chromaPitch = intptr_t(bw / xRatioUV) * 4;
    srcScratch.reset(AllocateScratch(area));
    if (chroma) {
        srcScratchU.reset(AllocateScratch(chromaArea));
        srcScratchV.reset(AllocateScratch(chromaArea));
    }
    dctSrc.reset(AllocateScratch(area));
    dctRef.reset(AllocateScratch(area));
    measuredLuma = std::make_unique<Measured[]>(kMeasuredSlots);
    measuredChroma = std::make_unique<Measured[]>(kMeasuredSlots);
}

// ---------------------------------------------------------------- geometry

VectorStructure PlaneOfBlocks::ClampToWindow(VectorStructure v) const {
    if (v.x < window.xMin) v.x = int32_t(window.xMin);
    else if (v.x >= window.xMax) v.x = int32_t(window.xMax - 1);
    if (v.y < window.yMin) v.y = int32_t(window.yMin);
    else if (v.y >= window.yMax) v.y = int32_t(window.yMax - 1);
    return v;
}

int64_t PlaneOfBlocks::WindowSpan() const {
    return std::max(window.xMax - window.xMin, window.yMax - window.yMin);
}

double PlaneOfBlocks::MotionCost(int64_t x, int64_t y) const {
    const int64_t dx = coarsePrediction.x - x, dy = coarsePrediction.y - y;
    return double(dx * dx + dy * dy) * blockLambda / 256;
}

// Every reference address is kept inside the padded plane, so candidates
// that skip the window test (zero with a field shift, an empty window) can
// never read outside it; window-tested candidates are never moved.
const uint8_t *PlaneOfBlocks::ReferenceLuma(int64_t x, int64_t y) const {
    const SearchPlane &p = ref->planes[0];
    const int64_t X = Clamp(int64_t(nPel) * xBlock + x, -int64_t(nPel) * p.hPad,
                            int64_t(nPel) * (p.width + p.hPad - nBlkSizeX));
    const int64_t Y = Clamp(int64_t(nPel) * yBlock + y, -int64_t(nPel) * p.vPad,
                            int64_t(nPel) * (p.height + p.vPad - nBlkSizeY));
    return p.PelPointer(X, Y);
}

namespace {
// v / (1 << log2) rounded toward zero, as the division would.
int64_t DivideByPowerOfTwo(int64_t v, int log2) { return (v + ((v >> 63) & ((int64_t(1) << log2) - 1))) >> log2; }
} // namespace

double PlaneOfBlocks::ChromaDistortion(int64_t x, int64_t y) const {
    if (!chroma) return 0.0;
    const int bwc = nBlkSizeX >> nLogxRatioUV, bhc = nBlkSizeY >> nLogyRatioUV;
    const int64_t cx = int64_t(nPel) * xBlockUV + DivideByPowerOfTwo(x, nLogxRatioUV);
    const int64_t cy = int64_t(nPel) * yBlockUV + DivideByPowerOfTwo(y, nLogyRatioUV);
    double sum = 0.0;
    const AlignedBuffer *scratch[2] = {&srcScratchU, &srcScratchV};
    for (int k = 0; k < 2; ++k) {
        const SearchPlane &p = ref->planes[1 + k];
        const int64_t X = Clamp(cx, -int64_t(nPel) * p.hPad, int64_t(nPel) * (p.width + p.hPad - bwc));
        const int64_t Y = Clamp(cy, -int64_t(nPel) * p.vPad, int64_t(nPel) * (p.height + p.vPad - bhc));
        sum += sadChroma(Bytes(scratch[k]->get()), chromaPitch, p.PelPointer(X, Y), p.pitch);
    }
    return sum;
}

// ---------------------------------------------------------------- distortion

double PlaneOfBlocks::LumaDistortion(int64_t x, int64_t y) {
    const uint8_t *r = ReferenceLuma(x, y);
    if (dctMode == 0) return sadLuma(Bytes(srcScratch.get()), srcPitch, r, ref->planes[0].pitch);
    return LumaSADx(r);
}

double PlaneOfBlocks::LumaSADx(const uint8_t *r) {
    const intptr_t refPitch = ref->planes[0].pitch;
    const uint8_t *s = Bytes(srcScratch.get());
    const double bw = nBlkSizeX;
    const intptr_t dctPitch = intptr_t(nBlkSizeX) * 4;
    auto sad = [&] { return sadLuma(s, srcPitch, r, refPitch); };
    auto satd = [&] { return satdLuma(s, srcPitch, r, refPitch); };
    auto dctSad = [&] {
        dctObject->DCTBytes2D(r, refPitch, Bytes(dctRef.get()), dctPitch);
        return sadLuma(Bytes(dctSrc.get()), dctPitch, Bytes(dctRef.get()), dctPitch);
    };
    auto mode1 = [&] {
        const double d = dctSad();
        const float dc = 3.0f * std::fabs(dctSrc[0] - dctRef[0]);
        return (d + double(dc)) * bw * 0.5;
    };
    auto lumaDiffers = [&](double t) {
        const double refLuma = lumaSum(r, refPitch);
        return std::fabs(srcLuma - refLuma) > (srcLuma + refLuma) * t;
    };
    const double w = lumaChangeWeight;
    switch (dctMode) {
    case 1:
        return mode1();
    case 2:
        if (w <= 0) return sad();
        return (sad() * (16 - w) + mode1() * w) * 0.0625;
    case 3:
        if (!lumaDiffers(0.03125)) return sad();
        return sad() * 0.5 + (dctSad() * bw * 0.5) * 0.5;
    case 4:
        if (!lumaDiffers(0.03125)) return sad();
        return 0.25 * sad() + 0.75 * (dctSad() * bw * 0.5);
    case 5:
        return satd();
    case 6:
        if (w <= 0) return sad();
        return (sad() * (16 - w) + satd() * w) * 0.0625;
    case 7:
        if (!lumaDiffers(0.03125)) return sad();
        return 0.5 * sad() + 0.5 * satd();
    case 8:
        if (!lumaDiffers(0.03125)) return sad();
        return 0.25 * sad() + 0.75 * satd();
    case 9: {
        if (w <= 1) return sad();
        const double wh = w * 0.5;
        return (sad() * (16 - wh) + satd() * wh) * 0.0625;
    }
    case 10:
        if (!lumaDiffers(0.0625)) return sad();
        return 0.75 * sad() + 0.25 * satd();
    default:
        return sad();
    }
}

void PlaneOfBlocks::NextBlock() {
    if (++blockStamp == 0) {
        std::fill_n(measuredLuma.get(), kMeasuredSlots, Measured{});
        std::fill_n(measuredChroma.get(), kMeasuredSlots, Measured{});
        blockStamp = 1;
    }
}

template <typename Measure>
double PlaneOfBlocks::Recall(Measured *table, int64_t x, int64_t y, Measure &&measure) const {
    constexpr int64_t mask = (1 << kMeasuredBits) - 1;
    Measured &m = table[size_t(((y & mask) << kMeasuredBits) | (x & mask))];
    if (m.stamp != blockStamp || m.x != x || m.y != y) m = Measured{blockStamp, int32_t(x), int32_t(y), measure()};
    return m.value;
}

double PlaneOfBlocks::MeasuredLuma(int64_t x, int64_t y) {
    return Recall(measuredLuma.get(), x, y, [&] { return LumaDistortion(x, y); });
}

double PlaneOfBlocks::MeasuredChroma(int64_t x, int64_t y) {
    if (!chroma) return 0.0;
    return Recall(measuredChroma.get(), x, y, [&] { return ChromaDistortion(x, y); });
}

// ---------------------------------------------------------------- cost checks

bool PlaneOfBlocks::CheckMV(int64_t x, int64_t y) {
    if (!IsInside(x, y)) return false;
    const double m = MotionCost(x, y);
    if (m >= bestCost) return false;
    const double s = MeasuredLuma(x, y);
    double c = m + s + s * prm.pnew / 256;
    if (c >= bestCost) return false;
    const double sc = MeasuredChroma(x, y);
    c = c + sc + sc * prm.pnew / 256;
    if (!(c < bestCost)) return false;
    best = VectorStructure{int32_t(x), int32_t(y), s + sc};
    bestCost = c;
    return true;
}

bool PlaneOfBlocks::CheckMV0(int64_t x, int64_t y) {
    if (!IsInside(x, y)) return false;
    const double m = MotionCost(x, y);
    if (m >= bestCost) return false;
    const double s = MeasuredLuma(x, y);
    double c = m + s;
    if (c >= bestCost) return false;
    const double sc = MeasuredChroma(x, y);
    c = c + sc;
    if (!(c < bestCost)) return false;
    best = VectorStructure{int32_t(x), int32_t(y), s + sc};
    bestCost = c;
    return true;
}

bool PlaneOfBlocks::CheckMV2(int64_t x, int64_t y, int &direction, int value) {
    if (!CheckMV(x, y)) return false;
    direction = value;
    return true;
}

bool PlaneOfBlocks::CheckMVdir(int64_t x, int64_t y, int &direction, int value) {
    const VectorStructure kept = best;
    if (!CheckMV(x, y)) return false;
    best.x = kept.x;
    best.y = kept.y;
    direction = value;
    return true;
}

// ---------------------------------------------------------------- patterns

// Largest distance from (cx, cy) to a window edge: any offset beyond it
// lies outside, so steps and rings larger than this are skipped.
namespace {
int64_t ExtentAround(int64_t cx, int64_t cy, int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax) {
    return std::max({std::llabs(xMin - cx), std::llabs(xMax - cx), std::llabs(yMin - cy), std::llabs(yMax - cy)});
}
} // namespace

void PlaneOfBlocks::OneTimeSearch(int64_t s) {
    const int64_t bx = best.x, by = best.y;
    int dir = 0;
    CheckMV2(bx - s, by, dir, 2);
    CheckMV2(bx + s, by, dir, 1);
    int64_t x = bx;
    if (dir == 1) {
        x = bx + s;
        for (int64_t t = bx + 2 * s; CheckMV(t, by); t += s) x = t;
    } else if (dir == 2) {
        x = bx - s;
        for (int64_t t = bx - 2 * s; CheckMV(t, by); t -= s) x = t;
    }
    dir = 0;
    CheckMV2(x, by - s, dir, 2);
    CheckMV2(x, by + s, dir, 1);
    if (dir == 1) {
        for (int64_t t = by + 2 * s; CheckMV(x, t); t += s) {}
    } else if (dir == 2) {
        for (int64_t t = by - 2 * s; CheckMV(x, t); t -= s) {}
    }
}

void PlaneOfBlocks::DiamondSearch(int64_t s) {
    int D = 15;
    while (D > 0) {
        int64_t bx = best.x, by = best.y;
        int last = 0;
        if (D & 1) CheckMV2(bx + s, by, last, 1);
        if (D & 2) CheckMV2(bx - s, by, last, 2);
        if (D & 4) CheckMV2(bx, by + s, last, 4);
        if (D & 8) CheckMV2(bx, by - s, last, 8);
        if (last != 0) {
            bx = best.x;
            by = best.y;
            if (last & 3) {
                CheckMV2(bx, by + s, last, 4);
                CheckMV2(bx, by - s, last, 8);
            } else {
                CheckMV2(bx + s, by, last, 1);
                CheckMV2(bx - s, by, last, 2);
            }
        } else {
            auto diagonal = [&](int value) {
                const int64_t dx = (value & 1) ? s : -s;
                const int64_t dy = (value & 4) ? s : -s;
                CheckMV2(bx + dx, by + dy, last, value);
            };
            switch (D) {
            case 1: diagonal(5); diagonal(9); break;
            case 2: diagonal(6); diagonal(10); break;
            case 4: diagonal(5); diagonal(6); break;
            case 8: diagonal(9); diagonal(10); break;
            case 5: diagonal(5); diagonal(6); diagonal(9); break;
            case 6: diagonal(5); diagonal(6); diagonal(10); break;
            case 9: diagonal(5); diagonal(10); diagonal(9); break;
            case 10: diagonal(10); diagonal(6); diagonal(9); break;
            default: diagonal(5); diagonal(6); diagonal(9); diagonal(10); break;
            }
        }
        D = last;
    }
}

void PlaneOfBlocks::Hex2Search(int64_t range) {
    int64_t bx = best.x, by = best.y;
    if (range > 1) {
        int dir = -2;
        CheckMVdir(bx - 2, by, dir, 0);
        CheckMVdir(bx - 1, by + 2, dir, 1);
        CheckMVdir(bx + 1, by + 2, dir, 2);
        CheckMVdir(bx + 2, by, dir, 3);
        CheckMVdir(bx + 1, by - 2, dir, 4);
        CheckMVdir(bx - 1, by - 2, dir, 5);
        if (dir != -2) {
            bx += kHexOffsets[dir + 1][0];
            by += kHexOffsets[dir + 1][1];
            for (int64_t i = 1; i < range / 2; ++i) {
                if (!IsInside(bx, by)) break;
                const int k = kHexNext[dir + 1];
                dir = -2;
                CheckMVdir(bx + kHexOffsets[k][0], by + kHexOffsets[k][1], dir, k - 1);
                CheckMVdir(bx + kHexOffsets[k + 1][0], by + kHexOffsets[k + 1][1], dir, k);
                CheckMVdir(bx + kHexOffsets[k + 2][0], by + kHexOffsets[k + 2][1], dir, k + 1);
                if (dir == -2) break;
                bx += kHexOffsets[dir + 1][0];
                by += kHexOffsets[dir + 1][1];
            }
        }
        best.x = int32_t(bx);
        best.y = int32_t(by);
    }
    CheckMV(bx, by - 1);
    CheckMV(bx, by + 1);
    CheckMV(bx - 1, by);
    CheckMV(bx + 1, by);
    CheckMV(bx - 1, by - 1);
    CheckMV(bx - 1, by + 1);
    CheckMV(bx + 1, by - 1);
    CheckMV(bx + 1, by + 1);
}

void PlaneOfBlocks::UMHSearch(int64_t range, int64_t x0, int64_t y0) {
    const int64_t ext = ExtentAround(x0, y0, window.xMin, window.xMax, window.yMin, window.yMax);
    if (range > 1) {
        const int64_t crossEnd = std::min(range, ext + 1);
        for (int64_t i = 1; i < crossEnd; i += 2) {
            CheckMV(x0 - i, y0);
            CheckMV(x0 + i, y0);
        }
        for (int64_t i = 1; i < crossEnd; i += 2) {
            CheckMV(x0, y0 + i);
            CheckMV(x0, y0 - i);
        }
    }
    // Every hexagon point has a component of at least 3·i.
    const int64_t rounds = std::min(std::max<int64_t>(1, range / 4), ext / 3 + 1);
    for (int64_t i = 1; i <= rounds; ++i)
        for (const auto &o : kUmhOffsets) CheckMV(x0 + i * o[0], y0 + i * o[1]);
    Hex2Search(range);
}

void PlaneOfBlocks::SquareRing(int64_t cx, int64_t cy, int64_t k) {
    for (int64_t x = cx - k + 1; x <= cx + k - 1; ++x) {
        CheckMV(x, cy - k);
        CheckMV(x, cy + k);
    }
    for (int64_t y = cy - k + 1; y <= cy + k - 1; ++y) {
        CheckMV(cx - k, y);
        CheckMV(cx + k, y);
    }
    CheckMV(cx - k, cy - k);
    CheckMV(cx - k, cy + k);
    CheckMV(cx + k, cy - k);
    CheckMV(cx + k, cy + k);
}

void PlaneOfBlocks::Refine() {
    const int64_t param = prm.searchParam;
    const int64_t bx = best.x, by = best.y;
    const int64_t ext = ExtentAround(bx, by, window.xMin, window.xMax, window.yMin, window.yMax);
    auto firstStep = [&](int64_t s) {
        while (s > ext) s >>= 1;
        return s;
    };
    switch (prm.searchType) {
    case OneTime:
        if (param > 0)
            for (int64_t s = firstStep(param); s > 0; s >>= 1) OneTimeSearch(s);
        break;
    case ShrinkingSquare:
        for (int64_t s = std::min(param, ext); s > 0; --s) {
            const int64_t x = best.x, y = best.y;
            CheckMV(x + s, y + s);
            CheckMV(x + s, y);
            CheckMV(x + s, y - s);
            CheckMV(x, y - s);
            CheckMV(x, y + s);
            CheckMV(x - s, y + s);
            CheckMV(x - s, y);
            CheckMV(x - s, y - s);
        }
        break;
    case Diamond:
        if (param > 0)
            for (int64_t s = firstStep(param); s > 0; s >>= 1) DiamondSearch(s);
        break;
    case FullSquare:
        for (int64_t r = 1; r <= std::min(param, ext); ++r) SquareRing(bx, by, r);
        break;
    case Hex2:
        Hex2Search(param);
        break;
    case UMH:
        UMHSearch(param, bx, by);
        break;
    case Horizontal:
        for (int64_t i = 1; i <= std::min(param, ext); ++i) {
            CheckMV(bx - i, by);
            CheckMV(bx + i, by);
        }
        break;
    case Vertical:
        for (int64_t i = 1; i <= std::min(param, ext); ++i) {
            CheckMV(bx, by - i);
            CheckMV(bx, by + i);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- one block

void PlaneOfBlocks::FetchPredictors(int column, int row, int direction) {
    const int64_t idx = int64_t(row) * nBlkX + column;
    VectorStructure &median = neighbourCandidates[0];
    VectorStructure &left = neighbourCandidates[1];
    VectorStructure &up = neighbourCandidates[2];
    VectorStructure &diagonal = neighbourCandidates[3];

    if (direction > 0 && column > 0) left = ClampToWindow(vectorFields[size_t(idx - 1)]);
    else if (direction < 0 && column < nBlkX - 1) left = ClampToWindow(vectorFields[size_t(idx + 1)]);
    else left = zeroCandidate;

    up = row > 0 ? ClampToWindow(vectorFields[size_t(idx - nBlkX)]) : zeroCandidate;

    const int ahead = column + direction;
    diagonal = zeroCandidate;
    if (ahead >= 0 && ahead < nBlkX) {
        if (row < nBlkY - 1) diagonal = ClampToWindow(vectorFields[size_t(int64_t(row + 1) * nBlkX + ahead)]);
        else if (row > 0) diagonal = ClampToWindow(vectorFields[size_t(int64_t(row - 1) * nBlkX + ahead)]);
    }

    if (row == 0) {
        median = left;
    } else {
        median.x = Median3(left.x, up.x, diagonal.x);
        median.y = Median3(left.y, up.y, diagonal.y);
        median.sad = std::max({left.sad, up.sad, diagonal.sad});
    }

    if (nFlags & kFlagCoarsest) coarsePrediction = median;

    const double denominator = prm.lsad + coarsePrediction.sad / 2;
    if (denominator != 0) {
        const double q = prm.lsad / denominator;
        blockLambda = blockLambda * (q * q);
    }
}

void PlaneOfBlocks::BadSadRetry() {
    ++badCount;
    const double sadBefore = best.sad;
    const int64_t P = nPel;
    if (prm.badrange > 0) {
        UMHSearch(prm.badrange * P, 0, 0);
    } else if (prm.badrange < 0) {
        const int64_t limit = -prm.badrange * P;
        const int64_t ext = ExtentAround(0, 0, window.xMin, window.xMax, window.yMin, window.yMax);
        for (int64_t r = 1; limit > 1 && r < limit && r <= ext; r += P) {
            for (int64_t x = P - r; x < r; x += P) {
                CheckMV(x, -r);
                CheckMV(x, r);
            }
            for (int64_t y = P - r; y < r; y += P) {
                CheckMV(-r, y);
                CheckMV(r, y);
            }
            CheckMV(-r, -r);
            CheckMV(-r, r);
            CheckMV(r, -r);
            CheckMV(r, r);
            if (best.sad < 0.25 * sadBefore) break;
        }
    }
    if (P > 1) {
        const int64_t bx = best.x, by = best.y;
        for (int64_t k = 1; k < P; ++k) SquareRing(bx, by, k);
    }
}

// What the dct modes need of the source block, once per block.
void PlaneOfBlocks::PrepareSourceMetrics() {
    if (dctMode >= 1 && dctMode <= 4)
        dctObject->DCTBytes2D(Bytes(srcScratch.get()), srcPitch, Bytes(dctSrc.get()), intptr_t(nBlkSizeX) * 4);
    if (dctMode >= 3) srcLuma = lumaSum(Bytes(srcScratch.get()), srcPitch);
}

void PlaneOfBlocks::PseudoEPZSearch(int64_t blockIndex, int column, int row, int direction) {
    FetchPredictors(column, row, direction);
    PrepareSourceMetrics();

    struct Result {
        VectorStructure v;
        double cost;
    };
    Result results[7];
    const bool tryMany = prm.tryMany;

    // Zero vector; chroma is compared at the block's own position.
    best = zeroCandidate;
    {
        const double s = MeasuredLuma(0, zeroCandidate.y) + MeasuredChroma(0, 0);
        best.sad = s;
        bestCost = s + s * prm.pzero / 256;
    }
    if (tryMany) {
        Refine();
        results[0] = {best, bestCost};
    }

    // Global vector; it stays clamped for the following blocks.
    globalCandidate = ClampToWindow(globalCandidate);
    {
        const double s = MeasuredChroma(globalCandidate.x, globalCandidate.y) +
                         MeasuredLuma(globalCandidate.x, globalCandidate.y);
        const double c = s + s * prm.pglobal / 256;
        if (c < bestCost || tryMany) {
            best = VectorStructure{globalCandidate.x, globalCandidate.y, s};
            bestCost = c;
            if (tryMany) {
                Refine();
                results[1] = {best, bestCost};
            }
        }
    }

    // Prediction from the coarser level, without penalty or motion cost.
    {
        const double s = MeasuredChroma(coarsePrediction.x, coarsePrediction.y) +
                         MeasuredLuma(coarsePrediction.x, coarsePrediction.y);
        if (s < bestCost || tryMany) {
            best = VectorStructure{coarsePrediction.x, coarsePrediction.y, s};
            bestCost = s;
            if (tryMany) {
                Refine();
                results[2] = {best, bestCost};
            }
        }
    }

    for (int k = 0; k < 4; ++k) {
        if (tryMany) bestCost = veryBigSAD + 0.00001;
        CheckMV0(neighbourCandidates[k].x, neighbourCandidates[k].y);
        if (tryMany) {
            Refine();
            results[3 + k] = {best, bestCost};
        }
    }
    if (!tryMany) Refine();

    if (tryMany) {
        bestCost = veryBigSAD + 0.00001;
        for (const Result &r : results) {
            if (r.cost < bestCost) {
                best = r.v;
                bestCost = r.cost;
            }
        }
    }

    if (blockIndex > 1 && best.sad > prm.badSAD * (1 + badCount / 16)) BadSadRetry();

    vectorFields[size_t(blockIndex)] = best;
    levelSadSum += best.sad;
}

// ---------------------------------------------------------------- one level

void PlaneOfBlocks::BeginLevel(const SearchFrame &source, const SearchFrame &reference,
                               const LevelSearchParams &params, DCTFFTW *dct, uint8_t *out) {
    src = &source;
    ref = &reference;
    prm = params;
    dctObject = dct;
    dctMode = dct ? dct->dctMode() : 0;
    if (dctMode < 0 || dctMode > 10) dctMode = 0;
    zeroCandidate = VectorStructure{0, prm.fieldShift, 0.0};
    StoreVectorWord(out, int32_t(LevelArrayWords(nBlkCount)));

    levelLambda = prm.lambda / (nPel * nPel);
    if (prm.plevel == 1) levelLambda *= nScale;
    else if (prm.plevel == 2) levelLambda *= double(nScale) * nScale;
    levelSadSum = 0.0;
    badCount = 0;
}

// Visits the blocks in scan order (odd rows right to left with meander).
// Before `perBlock` runs, the source block sits in the scratch buffers and
// the window, blockLambda and coarsePrediction (the block's vectors entry,
// clamped) are set; afterwards `best` is written at the block's raster
// position of the level array at `out`.
template <typename PerBlock>
void PlaneOfBlocks::ScanBlocks(uint8_t *out, PerBlock &&perBlock) {
    const SearchPlane &srcY = src->planes[0];
    const int stepX = nBlkSizeX - nOverlapX, stepY = nBlkSizeY - nOverlapY;
    const int stepXUV = stepX >> nLogxRatioUV, stepYUV = stepY >> nLogyRatioUV;

    for (int row = 0; row < nBlkY; ++row) {
        const int direction = (prm.meander && (row & 1)) ? -1 : 1;
        for (int n = 0; n < nBlkX; ++n) {
            const int column = direction > 0 ? n : nBlkX - 1 - n;
            const int64_t idx = int64_t(row) * nBlkX + column;
            xBlock = int64_t(column) * stepX;
            yBlock = int64_t(row) * stepY;
            xBlockUV = int64_t(column) * stepXUV;
            yBlockUV = int64_t(row) * stepYUV;

            copyLuma(Bytes(srcScratch.get()), srcPitch, srcY.ContentPointer(xBlock, yBlock), srcY.pitch);
            if (chroma) {
                copyChroma(Bytes(srcScratchU.get()), chromaPitch, src->planes[1].ContentPointer(xBlockUV, yBlockUV),
                           src->planes[1].pitch);
                copyChroma(Bytes(srcScratchV.get()), chromaPitch, src->planes[2].ContentPointer(xBlockUV, yBlockUV),
                           src->planes[2].pitch);
            }
            blockLambda = row == 0 ? 0.0 : levelLambda;

            const int64_t hp = srcY.hPad >> nLevel, vp = srcY.vPad >> nLevel;
            window.xMin = -int64_t(nPel) * (xBlock + hp);
            window.xMax = int64_t(nPel) * (srcY.width - xBlock - nBlkSizeX + hp);
            window.yMin = -int64_t(nPel) * (yBlock + vp);
            window.yMax = int64_t(nPel) * (srcY.height - yBlock - nBlkSizeY + vp);
            coarsePrediction = ClampToWindow(vectorFields[size_t(idx)]);
            NextBlock();

            perBlock(idx, column, row, direction);
            StoreVectorRecord(out + 4 + kVectorRecordBytes * idx, best);
        }
    }
}

void PlaneOfBlocks::SearchMVs(const SearchFrame &source, const SearchFrame &reference,
                              const LevelSearchParams &params, uint8_t *out, const VectorStructure &global,
                              DCTFFTW *dct, double &meanLumaChange) {
    BeginLevel(source, reference, params, dct, out);
    lumaChangeWeight = std::min(16.0, std::fabs(meanLumaChange) / (double(nBlkSizeX) * nBlkSizeY));
    globalCandidate = VectorStructure{global.x * nPel, prm.fieldShift + global.y * nPel, global.sad};

    double lumaChangeSum = 0.0;
    const SearchPlane &refY = ref->planes[0];
    ScanBlocks(out, [&](int64_t idx, int column, int row, int direction) {
        PseudoEPZSearch(idx, column, row, direction);
        if (nFlags & kFlagCoarsest)
            lumaChangeSum += lumaSum(refY.ContentPointer(xBlock, yBlock), refY.pitch) -
                             lumaSum(Bytes(srcScratch.get()), srcPitch);
    });
    if (nFlags & kFlagCoarsest) meanLumaChange = lumaChangeSum / double(nBlkCount);
}

void PlaneOfBlocks::RefineMVs(const SearchFrame &source, const SearchFrame &reference,
                              const LevelSearchParams &params, double thSAD, uint8_t *out, DCTFFTW *dct) {
    BeginLevel(source, reference, params, dct, out);
    // No coarser level measures a luma change here; the dct modes that
    // weigh one get a fixed middle weight.
    lumaChangeWeight = 8.0;
    ScanBlocks(out, [&](int64_t idx, int, int, int) {
        PrepareSourceMetrics();
        best = coarsePrediction;
        const double s = MeasuredChroma(best.x, best.y) + MeasuredLuma(best.x, best.y);
        best.sad = s;
        bestCost = s;
        if (s > thSAD) Refine();
        vectorFields[size_t(idx)] = best;
    });
}

// ---------------------------------------------------------------- between levels

void PlaneOfBlocks::InterpolatePrediction(const PlaneOfBlocks &coarser) {
    int normFactor = 3 - nLogPel + coarser.nLogPel;
    int mulFactor = 0;
    if (normFactor < 0) {
        mulFactor = -normFactor;
        normFactor = 0;
    }
    const int Cx = coarser.nBlkX, Cy = coarser.nBlkY;
    const std::vector<VectorStructure> &cv = coarser.vectorFields;
    auto at = [&](int64_t x, int64_t y) -> const VectorStructure & { return cv[size_t(y * Cx + x)]; };
    auto scale = [&](int64_t v) -> int32_t {
        if (v == 0) return 0;
        const int64_t a = ((v < 0 ? -v : v) >> normFactor) << mulFactor;
        return int32_t(v < 0 ? -a : a);
    };
    const bool noOverlap = nOverlapX == 0 && nOverlapY == 0;
    const bool bigOverlap = nOverlapX > nBlkSizeX / 2 || nOverlapY > nBlkSizeY / 2;
    const int64_t normOverlap = int64_t(nBlkSizeX - nOverlapX) * (nBlkSizeY - nOverlapY);

    for (int l = 0; l < nBlkY; ++l) {
        for (int k = 0; k < nBlkX; ++k) {
            const int i = std::min(k, 2 * Cx - 1);
            const int j = std::min(l, 2 * Cy - 1);
            const int offx = (i & 1) ? 1 : -1;
            const int offy = (j & 1) ? 1 : -1;
            const bool hEdge = i == 0 || i >= 2 * Cx - 1;
            const bool vEdge = j == 0 || j >= 2 * Cy - 1;
            // Only the neighbours a case uses are read: the others may lie
            // outside the coarser grid.
            const VectorStructure &S = at(i / 2, j / 2);
            const VectorStructure *p1 = &S, *p2 = &S, *p3 = &S, *p4 = &S;
            if (hEdge && !vEdge) {
                p3 = p4 = &at(i / 2, j / 2 + offy);
            } else if (vEdge && !hEdge) {
                p3 = p4 = &at(i / 2 + offx, j / 2);
            } else if (!hEdge && !vEdge) {
                p2 = &at(i / 2 + offx, j / 2);
                p3 = &at(i / 2, j / 2 + offy);
                p4 = &at(i / 2 + offx, j / 2 + offy);
            }
            int64_t x, y;
            double sad;
            if (noOverlap) {
                x = 9 * int64_t(p1->x) + 3 * int64_t(p2->x) + 3 * int64_t(p3->x) + p4->x;
                y = 9 * int64_t(p1->y) + 3 * int64_t(p2->y) + 3 * int64_t(p3->y) + p4->y;
                sad = 9 * p1->sad + 3 * p2->sad + 3 * p3->sad + p4->sad;
            } else if (bigOverlap) {
                x = 4 * (int64_t(p1->x) + p2->x + p3->x + p4->x);
                y = 4 * (int64_t(p1->y) + p2->y + p3->y + p4->y);
                sad = 4 * (p1->sad + p2->sad + p3->sad + p4->sad);
            } else {
                const int64_t ax1 = offx > 0 ? 3 * nBlkSizeX - 2 * nOverlapX : 3 * nBlkSizeX - 4 * nOverlapX;
                const int64_t ax2 = 4 * (nBlkSizeX - nOverlapX) - ax1;
                const int64_t ay1 = offy > 0 ? 3 * nBlkSizeY - 2 * nOverlapY : 3 * nBlkSizeY - 4 * nOverlapY;
                const int64_t ay2 = 4 * (nBlkSizeY - nOverlapY) - ay1;
                const int64_t a11 = ax1 * ay1, a21 = ax2 * ay1, a12 = ax1 * ay2, a22 = ax2 * ay2;
                x = (a11 * p1->x + a21 * p2->x + a12 * p3->x + a22 * p4->x) / normOverlap;
                y = (a11 * p1->y + a21 * p2->y + a12 * p3->y + a22 * p4->y) / normOverlap;
                sad = (double(a11) * p1->sad + double(a21) * p2->sad + double(a12) * p3->sad +
                       double(a22) * p4->sad) /
                      double(normOverlap);
            }
            VectorStructure &v = vectorFields[size_t(int64_t(l) * nBlkX + k)];
            v.x = scale(x);
            v.y = scale(y);
            v.sad = sad * 0.0625;
        }
    }
}

void PlaneOfBlocks::EstimateGlobalMVDoubled(VectorStructure &global) {
    const int64_t n = 16384 * int64_t(nPel), h = n / 2;
    std::vector<int> freq(static_cast<size_t>(n));
    auto mode = [&](auto component) -> int64_t {
        std::fill(freq.begin(), freq.end(), 0);
        int64_t lo = n, hi = -1;
        for (const VectorStructure &v : vectorFields) {
            const int64_t idx = int64_t(component(v)) + h;
            if (idx < 0 || idx >= n) continue;
            ++freq[size_t(idx)];
            lo = std::min(lo, idx);
            hi = std::max(hi, idx);
        }
        if (hi < 0) return 0;   // nothing counted
        int64_t m = lo;
        for (int64_t i = lo; i <= hi; ++i)
            if (freq[size_t(i)] > freq[size_t(m)]) m = i;
        return m - h;
    };
    const int64_t mx = mode([](const VectorStructure &v) { return v.x; });
    const int64_t my = mode([](const VectorStructure &v) { return v.y; });

    int64_t sumX = 0, sumY = 0, count = 0;
    for (const VectorStructure &v : vectorFields) {
        if (std::llabs(v.x - mx) <= 5 && std::llabs(v.y - my) <= 5) {
            sumX += v.x;
            sumY += v.y;
            ++count;
        }
    }
    if (count > 0) {
        global.x = int32_t(2 * sumX / count);
        global.y = int32_t(2 * sumY / count);
    } else {
        global.x = int32_t(2 * mx);
        global.y = int32_t(2 * my);
    }
}
