#include "plane_of_blocks.hpp"

#include "dct_fftw.hpp"
#include "super/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

template <typename T>
T Median3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Samples of a scratch block plus one spare, rounded up to whole 64-byte
// lines as aligned_alloc requires.
template <typename T>
T *AllocateScratch(int64_t samples) {
    const size_t bytes = (size_t(samples + 1) * sizeof(T) + 63) & ~size_t(63);
    void *p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
}


uint8_t *Bytes(float *p) { return reinterpret_cast<uint8_t *>(p); }

// The 16 points of one UMH hexagon round, in search order.
constexpr int kUmhOffsets[16][2] = {{-4, 2}, {-4, 1}, {-4, 0}, {-4, -1}, {-4, -2}, {4, -2}, {4, -1}, {4, 0},
                                    {4, 1},  {4, 2},  {2, 3},  {0, 4},   {-2, 3},  {-2, -3}, {0, -4}, {2, -3}};

// Hexagon steps; entries 0 and 6, 1 and 7 repeat so that k - 1 .. k + 2 stay
// in range.  The first hexagon's point of direction k is entry k + 1.
constexpr int kHexOffsets[8][2] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2}, {-2, 0}};
constexpr int kHexNext[8] = {5, 0, 1, 2, 3, 4, 5, 0};

// The eight neighbours closing a hexagon search, in search order.
constexpr int kHexSquare[8][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
// A shrinking square's eight points at unit distance, in search order.
constexpr int kShrinkingSquare[8][2] = {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// Diagonals a diamond step checks when no side improved, by direction
// mask (0 ends a list); value 5 is right-down, 6 left-down, 9 right-up,
// 10 left-up.
constexpr int kDiamondDiagonals[16][4] = {{5, 6, 9, 10}, {5, 9},     {6, 10},       {5, 6, 9, 10},
                                          {5, 6},        {5, 6, 9},  {5, 6, 10},    {5, 6, 9, 10},
                                          {9, 10},       {5, 10, 9}, {10, 6, 9},    {5, 6, 9, 10},
                                          {5, 6, 9, 10}, {5, 6, 9, 10}, {5, 6, 9, 10}, {5, 6, 9, 10}};

} // namespace

void PlaneOfBlocks::AlignedFree::operator()(void *p) const { std::free(p); }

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
    copyLuma = ScaledCopyKernel(kernels, bw, bh);
    satdLuma = SatdKernel(kernels, bw, bh);
    sadLumaMulti = ScaledSadMultiKernel(kernels, bw, bh);
    widenLuma = ScaledWidenKernel(kernels, bw, bh);
    sadChroma = chroma ? ScaledSadPairMultiKernel(kernels, bw / xRatioUV, bh / yRatioUV) : nullptr;
    widenChroma = chroma ? ScaledWidenKernel(kernels, bw / xRatioUV, bh / yRatioUV) : nullptr;
    if (!sadLuma || !lumaSum || !copyLuma || !sadLumaMulti || !widenLuma)
        throw std::invalid_argument("no kernel for this block size");
    if (chroma && (!sadChroma || !widenChroma))
        throw std::invalid_argument("no chroma kernel for this block size and subsampling");
    veryBigSAD = double(bw) * bh;
    vectorFields.assign(size_t(nBlkCount), VectorStructure{0, 0, 0.0});

    const int64_t area = int64_t(bw) * bh;
    const int64_t chromaArea = int64_t(bw / xRatioUV) * (bh / yRatioUV);
    srcPitch = intptr_t(bw) * 4;
    srcScratch.reset(AllocateScratch<float>(area));
    refScratch.reset(AllocateScratch<float>(area));
    srcWide.reset(AllocateScratch<double>(area));
    if (chroma) {
        srcWideU.reset(AllocateScratch<double>(chromaArea));
        srcWideV.reset(AllocateScratch<double>(chromaArea));
    }
    dctSrc.reset(AllocateScratch<float>(area));
    dctRef.reset(AllocateScratch<float>(area));
    frequencies.resize(size_t(16384) * size_t(nPel));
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

// Every reference address is kept inside the padded plane, so candidates
// that skip the window test (zero with a field shift, an empty window) can
// never read outside it; window-tested candidates are never moved.
const uint8_t *PlaneOfBlocks::ReferenceLuma(int64_t x, int64_t y) const {
    const Reach &r = lumaReach;
    return refY.At(Clamp(r.x0 + x, r.xLo, r.xHi), Clamp(r.y0 + y, r.yLo, r.yHi));
}

namespace {
// v / (1 << log2) rounded toward zero, as the division would.
int64_t DivideByPowerOfTwo(int64_t v, int log2) { return (v + ((v >> 63) & ((int64_t(1) << log2) - 1))) >> log2; }
} // namespace

// U and V have the same geometry, so one clamped position serves both.
void PlaneOfBlocks::ChromaReferences(int64_t x, int64_t y, const uint8_t *&u, const uint8_t *&v) const {
    const Reach &r = chromaReach;
    const int64_t X = Clamp(r.x0 + DivideByPowerOfTwo(x, nLogxRatioUV), r.xLo, r.xHi);
    const int64_t Y = Clamp(r.y0 + DivideByPowerOfTwo(y, nLogyRatioUV), r.yLo, r.yHi);
    u = refU.At(X, Y);
    v = refV.At(X, Y);
}

double PlaneOfBlocks::ChromaDistortion(int64_t x, int64_t y) const {
    if (!chroma) return 0.0;
    const uint8_t *u, *v;
    ChromaReferences(x, y, u, v);
    double sad;
    sadChroma(srcWideU.get(), srcWideV.get(), &u, &v, ref->planes[1].pitch, ref->planes[2].pitch, 1, &sad);
    return sad;
}

// ---------------------------------------------------------------- distortion

double PlaneOfBlocks::LumaDistortion(int64_t x, int64_t y) {
    const uint8_t *r = ReferenceLuma(x, y);
    if (dctMode != 0) return LumaSADx(r);
    double sad;
    sadLumaMulti(srcWide.get(), &r, ref->planes[0].pitch, 1, &sad);
    return sad;
}

double PlaneOfBlocks::LumaSADx(const uint8_t *block) {
    // The reference block scaled once for whichever metrics the mode takes.
    copyLuma(Bytes(refScratch.get()), srcPitch, block, ref->planes[0].pitch);
    const uint8_t *r = Bytes(refScratch.get());
    const intptr_t refPitch = srcPitch;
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
    Measured &m = Slot(table, x, y);
    if (!Holds(m, x, y, blockStamp)) m = Measured{int32_t(x), int32_t(y), blockStamp, -1, measure()};
    return m.value;
}

double PlaneOfBlocks::MeasuredLuma(int64_t x, int64_t y) {
    return Recall(measuredLuma.get(), x, y, [&] { return LumaDistortion(x, y); });
}

double PlaneOfBlocks::MeasuredChroma(int64_t x, int64_t y) {
    if (!chroma) return 0.0;
    return Recall(measuredChroma.get(), x, y, [&] { return ChromaDistortion(x, y); });
}

// Makes (x, y) point i of the batch, of which `measured` are measured so
// far, and returns how many are then: a point the slot holds takes its
// value, or its pending measurement when repeated in the batch; the slot
// of any other is claimed for a new measurement, which the caller's
// references at refs[.][measured] give.  Without branches on the table's
// contents: hits and misses come mixed.
inline int PlaneOfBlocks::Claim(Batch &b, int i, Measured &slot, int64_t x, int64_t y, uint32_t stamp,
                                int measured) {
    const int32_t held = -int32_t(Holds(slot, x, y, stamp));   // all ones or zero
    const int32_t pending = (slot.pending & held) | (measured & ~held);
    const int32_t settled = pending >> 31;                      // held and not pending
    b.points[i] = {x, y};
    b.slots[i] = &slot;
    b.sads[kAheadBatch + i] = slot.value;
    b.from[i] = ((kAheadBatch + i) & settled) | (pending & ~settled);
    slot.x = int32_t(x);
    slot.y = int32_t(y);
    slot.stamp = stamp;
    slot.pending = pending;
    return measured + 1 + held;
}

// Point i's distortion, once the batch is measured, written into the table
// in point order: a slot claimed twice ends holding the later point.
inline double PlaneOfBlocks::Take(Batch &b, int i, uint32_t stamp) {
    const double s = b.sads[b.from[i]];
    *b.slots[i] = Measured{int32_t(b.points[i].x), int32_t(b.points[i].y), stamp, -1, s};
    return s;
}

void PlaneOfBlocks::AddLuma(Batch &b, int64_t x, int64_t y) const {
    b.refs[0][b.measured] = ReferenceLuma(x, y);
    b.measured = Claim(b, b.count, Slot(measuredLuma.get(), x, y), x, y, blockStamp, b.measured);
    ++b.count;
}

void PlaneOfBlocks::AddChroma(Batch &b, int64_t x, int64_t y) const {
    ChromaReferences(x, y, b.refs[0][b.measured], b.refs[1][b.measured]);
    b.measured = Claim(b, b.count, Slot(measuredChroma.get(), x, y), x, y, blockStamp, b.measured);
    ++b.count;
}

void PlaneOfBlocks::ScoreLuma(Batch &b) const {
    if (b.measured > 0) sadLumaMulti(srcWide.get(), b.refs[0], ref->planes[0].pitch, b.measured, b.sads);
}

void PlaneOfBlocks::ScoreChroma(Batch &b) const {
    if (b.measured > 0)
        sadChroma(srcWideU.get(), srcWideV.get(), b.refs[0], b.refs[1], ref->planes[1].pitch, ref->planes[2].pitch,
                  b.measured, b.sads);
}

// Zero, global and prediction are measured whatever they cost, the luma
// addresses clamped: zero with a field shift may lie outside the window.
// Luma points after the first three (the neighbours measured with them)
// are measured ahead only.
void PlaneOfBlocks::MeasureFirsts(const Point *luma, int lumaCount, const Point (&uv)[3], double *lumaSad,
                                  double (&chromaSad)[3]) {
    if (!measureAhead) {
        for (int k = 0; k < 3; ++k) {
            lumaSad[k] = MeasuredLuma(luma[k].x, luma[k].y);
            chromaSad[k] = MeasuredChroma(uv[k].x, uv[k].y);
        }
        return;
    }
    Batch y;
    for (int k = 0; k < lumaCount; ++k) AddLuma(y, luma[k].x, luma[k].y);
    ScoreLuma(y);
    for (int k = 0; k < lumaCount; ++k) lumaSad[k] = Take(y, k, blockStamp);
    if (!chroma) {
        std::fill_n(chromaSad, 3, 0.0);
        return;
    }
    Batch c;
    for (const Point &p : uv) AddChroma(c, p.x, p.y);
    ScoreChroma(c);
    for (int k = 0; k < 3; ++k) chromaSad[k] = Take(c, k, blockStamp);
}

// ---------------------------------------------------------------- cost checks

// The rest of a check once its motion cost and luma distortion are known;
// chroma is measured only where luma leaves a chance.
template <bool Penalty>
bool PlaneOfBlocks::TryCandidate(int64_t x, int64_t y, double motion, double luma) {
    const double s = luma;
    double c = Penalty ? motion + s + s * prm.pnew / 256 : motion + s;
    if (c >= bestCost) return false;
    const double sc = MeasuredChroma(x, y);
    c = Penalty ? c + sc + sc * prm.pnew / 256 : c + sc;
    if (!(c < bestCost)) return false;
    best = VectorStructure{int32_t(x), int32_t(y), s + sc};
    bestCost = c;
    return true;
}

bool PlaneOfBlocks::CheckMV(int64_t x, int64_t y) {
    if (!IsInside(x, y)) return false;
    const double m = MotionCost(x, y);
    if (m >= bestCost) return false;
    return TryCandidate<true>(x, y, m, MeasuredLuma(x, y));
}

bool PlaneOfBlocks::CheckMV0(int64_t x, int64_t y) {
    if (!IsInside(x, y)) return false;
    const double m = MotionCost(x, y);
    if (m >= bestCost) return false;
    return TryCandidate<false>(x, y, m, MeasuredLuma(x, y));
}

// Measuring ahead, only the points a check may measure are: inside the
// window, with a motion cost below bestCost, which only falls during the
// run; each is checked with its motion cost again.  Few positions come
// back within a block here, so their luma is measured again rather than
// looked up.
template <bool Penalty>
int PlaneOfBlocks::CheckMVs(const Point *points, int count) {
    int last = -1;
    if (!measureAhead) {
        for (int i = 0; i < count; ++i)
            if (Penalty ? CheckMV(points[i].x, points[i].y) : CheckMV0(points[i].x, points[i].y)) last = i;
        return last;
    }
    // In locals: the compiler cannot tell the stores below from members.
    const Window w = window;
    const int64_t px = coarsePrediction.x, py = coarsePrediction.y;
    const double lambda = blockLambda;
    const Reach r = lumaReach;
    const PelAddressing addressY = refY;
    for (int start = 0; start < count; start += kAheadBatch) {
        Point kept[kAheadBatch];
        const uint8_t *refs[kAheadBatch];
        double motion[kAheadBatch], luma[kAheadBatch];
        int index[kAheadBatch];
        const double cost = bestCost;
        int n = 0;
        // Without branches: which points pass comes out at random.  Every
        // point is written and then kept or overwritten; its address is
        // clamped into the plane (a no-op inside the window).
        for (int i = start, end = std::min(count, start + kAheadBatch); i < end; ++i) {
            const int64_t x = points[i].x, y = points[i].y;
            const double m = MotionCost(px, py, lambda, x, y);
            refs[n] = addressY.At(Clamp(r.x0 + x, r.xLo, r.xHi), Clamp(r.y0 + y, r.yLo, r.yHi));
            kept[n] = {x, y};
            motion[n] = m;
            index[n] = i;
            n += int(x >= w.xMin) & int(x < w.xMax) & int(y >= w.yMin) & int(y < w.yMax) & int(m < cost);
        }
        if (n > 0) sadLumaMulti(srcWide.get(), refs, ref->planes[0].pitch, n, luma);
        for (int j = 0; j < n; ++j)
            if (motion[j] < bestCost && TryCandidate<Penalty>(kept[j].x, kept[j].y, motion[j], luma[j]))
                last = index[j];
    }
    return last;
}

template <size_t N>
int PlaneOfBlocks::CheckAround(int64_t cx, int64_t cy, const int (&offsets)[N][2], int64_t scale) {
    Point points[N];
    for (size_t k = 0; k < N; ++k) points[k] = {cx + scale * offsets[k][0], cy + scale * offsets[k][1]};
    return CheckMVs<true>(points, int(N));
}

// Points checked in order, queued so that a batch is measured ahead.
class PlaneOfBlocks::CheckRun {
public:
    explicit CheckRun(PlaneOfBlocks &plane) : p(plane) {}
    void operator()(int64_t x, int64_t y) {
        if (n == kAheadBatch) Flush();
        points[n++] = {x, y};
    }
    void Flush() {
        p.CheckMVs<true>(points, n);
        n = 0;
    }

private:
    PlaneOfBlocks &p;
    Point points[kAheadBatch];
    int n = 0;
};

// ---------------------------------------------------------------- patterns

// Largest distance from (cx, cy) to a window edge: any offset beyond it
// lies outside, so steps and rings larger than this are skipped.
namespace {
int64_t ExtentAround(int64_t cx, int64_t cy, int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax) {
    return std::max({std::llabs(xMin - cx), std::llabs(xMax - cx), std::llabs(yMin - cy), std::llabs(yMax - cy)});
}
} // namespace

void PlaneOfBlocks::OneTimeSearch(int64_t s) {
    // Which of two sides became best last: 1 the second, 2 the first.
    auto sides = [&](Point first, Point second) {
        const Point points[2] = {first, second};
        const int k = CheckMVs<true>(points, 2);
        return k < 0 ? 0 : 2 - k;
    };
    auto check = [&](int64_t x, int64_t y) {
        const Point p{x, y};
        return CheckMVs<true>(&p, 1) == 0;
    };
    const int64_t bx = best.x, by = best.y;
    int dir = sides({bx - s, by}, {bx + s, by});
    int64_t x = bx;
    if (dir == 1) {
        x = bx + s;
        for (int64_t t = bx + 2 * s; check(t, by); t += s) x = t;
    } else if (dir == 2) {
        x = bx - s;
        for (int64_t t = bx - 2 * s; check(t, by); t -= s) x = t;
    }
    dir = sides({x, by - s}, {x, by + s});
    if (dir == 1) {
        for (int64_t t = by + 2 * s; check(x, t); t += s) {}
    } else if (dir == 2) {
        for (int64_t t = by - 2 * s; check(x, t); t -= s) {}
    }
}

void PlaneOfBlocks::DiamondSearch(int64_t s) {
    // The point of each direction value: bits 1 right, 2 left, 4 down, 8 up.
    auto at = [&](int64_t bx, int64_t by, int value) {
        const int64_t dx = (value & 1) ? s : ((value & 2) ? -s : 0);
        const int64_t dy = (value & 4) ? s : ((value & 8) ? -s : 0);
        return Point{bx + dx, by + dy};
    };
    // Checks the points of `values` around (bx, by); `last` becomes the
    // value of the last that became best.
    auto checkAll = [&](int64_t bx, int64_t by, const int *values, int count, int &last) {
        Point points[4];
        for (int k = 0; k < count; ++k) points[k] = at(bx, by, values[k]);
        const int k = CheckMVs<true>(points, count);
        if (k >= 0) last = values[k];
    };
    int D = 15;
    while (D > 0) {
        int64_t bx = best.x, by = best.y;
        int last = 0;
        int sides[4], n = 0;
        for (int bit : {1, 2, 4, 8})
            if (D & bit) sides[n++] = bit;
        checkAll(bx, by, sides, n, last);
        if (last != 0) {
            bx = best.x;
            by = best.y;
            static constexpr int kVertical[2] = {4, 8}, kHorizontal[2] = {1, 2};
            checkAll(bx, by, (last & 3) ? kVertical : kHorizontal, 2, last);
        } else {
            const int *diagonals = kDiamondDiagonals[D];
            const int count = diagonals[2] == 0 ? 2 : (diagonals[3] == 0 ? 3 : 4);
            checkAll(bx, by, diagonals, count, last);
        }
        D = last;
    }
}

// The hexagon moves to its best point; only the distortion of the best
// is kept until the end, where the best position is the last centre.
void PlaneOfBlocks::Hex2Search(int64_t range) {
    int64_t bx = best.x, by = best.y;
    if (range > 1) {
        Point hexagon[6];
        for (int k = 0; k < 6; ++k) hexagon[k] = {bx + kHexOffsets[k + 1][0], by + kHexOffsets[k + 1][1]};
        int dir = CheckMVs<true>(hexagon, 6);
        if (dir >= 0) {
            bx += kHexOffsets[dir + 1][0];
            by += kHexOffsets[dir + 1][1];
            for (int64_t i = 1; i < range / 2; ++i) {
                if (!IsInside(bx, by)) break;
                const int k = kHexNext[dir + 1];
                Point step[3];
                for (int j = 0; j < 3; ++j) step[j] = {bx + kHexOffsets[k + j][0], by + kHexOffsets[k + j][1]};
                const int j = CheckMVs<true>(step, 3);
                if (j < 0) break;
                dir = k - 1 + j;
                bx += kHexOffsets[dir + 1][0];
                by += kHexOffsets[dir + 1][1];
            }
        }
        best.x = int32_t(bx);
        best.y = int32_t(by);
    }
    CheckAround(bx, by, kHexSquare);
}

void PlaneOfBlocks::UMHSearch(int64_t range, int64_t x0, int64_t y0) {
    const int64_t ext = ExtentAround(x0, y0, window.xMin, window.xMax, window.yMin, window.yMax);
    if (range > 1) {
        const int64_t crossEnd = std::min(range, ext + 1);
        CheckRun check(*this);
        for (int64_t i = 1; i < crossEnd; i += 2) {
            check(x0 - i, y0);
            check(x0 + i, y0);
        }
        for (int64_t i = 1; i < crossEnd; i += 2) {
            check(x0, y0 + i);
            check(x0, y0 - i);
        }
        check.Flush();
    }
    // Every hexagon point has a component of at least 3·i.
    const int64_t rounds = std::min(std::max<int64_t>(1, range / 4), ext / 3 + 1);
    for (int64_t i = 1; i <= rounds; ++i) CheckAround(x0, y0, kUmhOffsets, i);
    Hex2Search(range);
}

void PlaneOfBlocks::SquareRing(int64_t cx, int64_t cy, int64_t k) {
    CheckRun check(*this);
    for (int64_t x = cx - k + 1; x <= cx + k - 1; ++x) {
        check(x, cy - k);
        check(x, cy + k);
    }
    for (int64_t y = cy - k + 1; y <= cy + k - 1; ++y) {
        check(cx - k, y);
        check(cx + k, y);
    }
    check(cx - k, cy - k);
    check(cx - k, cy + k);
    check(cx + k, cy - k);
    check(cx + k, cy + k);
    check.Flush();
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
        for (int64_t s = std::min(param, ext); s > 0; --s) CheckAround(best.x, best.y, kShrinkingSquare, s);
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
    case Vertical: {
        const bool horizontal = prm.searchType == Horizontal;
        CheckRun check(*this);
        for (int64_t i = 1; i <= std::min(param, ext); ++i) {
            check(horizontal ? bx - i : bx, horizontal ? by : by - i);
            check(horizontal ? bx + i : bx, horizontal ? by : by + i);
        }
        check.Flush();
        break;
    }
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
            CheckRun check(*this);
            for (int64_t x = P - r; x < r; x += P) {
                check(x, -r);
                check(x, r);
            }
            for (int64_t y = P - r; y < r; y += P) {
                check(-r, y);
                check(r, y);
            }
            check(-r, -r);
            check(-r, r);
            check(r, -r);
            check(r, r);
            check.Flush();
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

    // Zero, global and prediction are measured whatever they cost.  The
    // global vector stays clamped for the following blocks.
    globalCandidate = ClampToWindow(globalCandidate);
    bestCost = std::numeric_limits<double>::infinity();
    // Without tryMany nothing is refined before the neighbours are checked,
    // so their luma is measured with the first three.
    const bool together = measureAhead && !tryMany;
    Point firsts[7] = {
        {0, zeroCandidate.y}, {globalCandidate.x, globalCandidate.y}, {coarsePrediction.x, coarsePrediction.y}};
    for (int k = 0; k < 4; ++k) firsts[3 + k] = {neighbourCandidates[k].x, neighbourCandidates[k].y};
    // Chroma of the zero vector is compared at the block's own position.
    const Point firstsUV[3] = {{0, 0}, firsts[1], firsts[2]};
    double luma[7], chromaSad[3];
    MeasureFirsts(firsts, together ? 7 : 3, firstsUV, luma, chromaSad);

    // Zero vector.
    best = zeroCandidate;
    {
        const double s = luma[0] + chromaSad[0];
        best.sad = s;
        bestCost = s + s * prm.pzero / 256;
    }
    if (tryMany) {
        Refine();
        results[0] = {best, bestCost};
    }

    // Global vector.
    {
        const double s = chromaSad[1] + luma[1];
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
        const double s = chromaSad[2] + luma[2];
        if (s < bestCost || tryMany) {
            best = VectorStructure{coarsePrediction.x, coarsePrediction.y, s};
            bestCost = s;
            if (tryMany) {
                Refine();
                results[2] = {best, bestCost};
            }
        }
    }

    const Point *neighbours = firsts + 3;
    if (together) {
        // CheckMV0 with the luma measured.
        for (int k = 0; k < 4; ++k) {
            const Point &p = neighbours[k];
            if (!IsInside(p.x, p.y)) continue;
            const double m = MotionCost(p.x, p.y);
            if (m < bestCost) TryCandidate<false>(p.x, p.y, m, luma[3 + k]);
        }
        Refine();
    } else if (!tryMany) {
        CheckMVs<false>(neighbours, 4);
        Refine();
    } else {
        for (int k = 0; k < 4; ++k) {
            bestCost = veryBigSAD + 0.00001;
            CheckMVs<false>(neighbours + k, 1);
            Refine();
            results[3 + k] = {best, bestCost};
        }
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
    measureAhead = dctMode == 0 && prm.measureAhead;   // dct distortions are measured one at a time

    // Clamp bounds of a block's position, in padded 1/pel pixels.
    auto reach = [&](const SearchPlane &p, int bw, int bh) {
        Reach r;
        r.xPad = int64_t(p.pel) * p.hPad;
        r.yPad = int64_t(p.pel) * p.vPad;
        r.xLo = r.xPad - int64_t(nPel) * p.hPad;
        r.xHi = r.xPad + int64_t(nPel) * (p.width + p.hPad - bw);
        r.yLo = r.yPad - int64_t(nPel) * p.vPad;
        r.yHi = r.yPad + int64_t(nPel) * (p.height + p.vPad - bh);
        return r;
    };
    lumaReach = reach(ref->planes[0], nBlkSizeX, nBlkSizeY);
    refY = PelAddressing(ref->planes[0]);
    if (chroma) {
        chromaReach = reach(ref->planes[1], nBlkSizeX >> nLogxRatioUV, nBlkSizeY >> nLogyRatioUV);
        refU = PelAddressing(ref->planes[1]);
        refV = PelAddressing(ref->planes[2]);
    }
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

            // The SADs read the widened copies; the dct modes the float one.
            const uint8_t *block = srcY.ContentPointer(xBlock, yBlock);
            widenLuma(srcWide.get(), block, srcY.pitch);
            if (dctMode != 0) copyLuma(Bytes(srcScratch.get()), srcPitch, block, srcY.pitch);
            if (chroma) {
                widenChroma(srcWideU.get(), src->planes[1].ContentPointer(xBlockUV, yBlockUV), src->planes[1].pitch);
                widenChroma(srcWideV.get(), src->planes[2].ContentPointer(xBlockUV, yBlockUV), src->planes[2].pitch);
            }
            blockLambda = row == 0 ? 0.0 : levelLambda;

            const int64_t hp = srcY.hPad >> nLevel, vp = srcY.vPad >> nLevel;
            window.xMin = -int64_t(nPel) * (xBlock + hp);
            window.xMax = int64_t(nPel) * (srcY.width - xBlock - nBlkSizeX + hp);
            window.yMin = -int64_t(nPel) * (yBlock + vp);
            window.yMax = int64_t(nPel) * (srcY.height - yBlock - nBlkSizeY + vp);
            coarsePrediction = ClampToWindow(vectorFields[size_t(idx)]);
            lumaReach.x0 = lumaReach.xPad + int64_t(nPel) * xBlock;
            lumaReach.y0 = lumaReach.yPad + int64_t(nPel) * yBlock;
            chromaReach.x0 = chromaReach.xPad + int64_t(nPel) * xBlockUV;
            chromaReach.y0 = chromaReach.yPad + int64_t(nPel) * yBlockUV;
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
    // The sum of the block's scaled samples in a luma plane.
    auto blockSum = [&](const SearchPlane &p) {
        copyLuma(Bytes(refScratch.get()), srcPitch, p.ContentPointer(xBlock, yBlock), p.pitch);
        return lumaSum(Bytes(refScratch.get()), srcPitch);
    };
    ScanBlocks(out, [&](int64_t idx, int column, int row, int direction) {
        PseudoEPZSearch(idx, column, row, direction);
        if (nFlags & kFlagCoarsest) lumaChangeSum += blockSum(ref->planes[0]) - blockSum(src->planes[0]);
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
    const int64_t n = int64_t(frequencies.size()), h = n / 2;
    std::vector<int> &freq = frequencies;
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
