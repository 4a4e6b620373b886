"""The standard functions scripts use most, each checked against a numpy
re-computation of what it should give: one row per (function, arguments,
format)."""

import numpy as np
import pytest

import framehost as vs
from conftest import planes_for

F32 = np.float32


def store_int(v, top):
    """The host's float-to-integer store: clamp, then round half up."""
    v = np.minimum(np.maximum(np.nan_to_num(v.astype(F32), nan=0.0), F32(0)), F32(top))
    t = np.trunc(v)
    return (t + ((v - t) >= F32(0.5))).astype(np.int64)


def random_clip(core, fmt, count=3, width=20, height=12, seed=0):
    f = core.get_video_format(fmt)
    frames = [planes_for(f, width, height, seed=seed + n) for n in range(count)]
    if f.sample_type == vs.INTEGER:
        frames = [[p & top(f) for p in planes] for planes in frames]
    return vs.clip_from_arrays(frames, fmt, core=core), frames, f


def planes_of(clip, n):
    frame = clip.get_frame(n)
    return [np.asarray(frame[p]).copy() for p in range(len(frame))]


def top(f):
    return (1 << f.bits_per_sample) - 1


def is_float_chroma(f, p):
    return f.sample_type == vs.FLOAT and f.color_family == vs.YUV and p > 0


def invert(f, p, x):
    if f.sample_type == vs.INTEGER:
        return top(f) - x.astype(np.int64)
    return ((F32(0) if is_float_chroma(f, p) else F32(1)) - x.astype(F32)).astype(x.dtype)


def levels(x, f, min_in, max_in, min_out, max_out, gamma=1.0):
    v = (np.clip(x.astype(F32), F32(min_in), F32(max_in)) - F32(min_in)) / F32(max_in - min_in)
    if gamma != 1.0:
        v = np.power(v, F32(1.0 / gamma))
    return store_int(v * F32(max_out - min_out) + F32(min_out), top(f))


# (id, format, call(core, clip, clipb) -> clip, reference(f, plane index, a, b) -> plane)
PIXEL_CASES = [
    ("Invert-8", vs.YUV420P8, lambda c, a, b: c.std.Invert(a), lambda f, p, x, y: invert(f, p, x)),
    ("Invert-10-luma-only", vs.YUV420P10, lambda c, a, b: c.std.Invert(a, planes=[0]),
     lambda f, p, x, y: invert(f, p, x) if p == 0 else x),
    ("Invert-float", vs.YUV444PS, lambda c, a, b: c.std.Invert(a), lambda f, p, x, y: invert(f, p, x)),
    ("Invert-half-rgb", vs.RGBH, lambda c, a, b: c.std.Invert(a), lambda f, p, x, y: invert(f, p, x)),
    ("Limiter-8", vs.YUV420P8, lambda c, a, b: c.std.Limiter(a, min=16, max=[235, 240]),
     lambda f, p, x, y: np.clip(x, 16, 235 if p == 0 else 240)),
    ("Limiter-default-float", vs.YUV444PS, lambda c, a, b: c.std.Limiter(c.std.Expr(a, "x 3 * 1 -"), planes=[0, 1]),
     lambda f, p, x, y: (np.clip(x.astype(F32) * F32(3) - F32(1), F32(-0.5) if p else F32(0), F32(0.5) if p else F32(1))
                         if p < 2 else x * F32(3) - F32(1))),
    ("Binarize-8", vs.GRAY8, lambda c, a, b: c.std.Binarize(a, threshold=100),
     lambda f, p, x, y: np.where(x < 100, 0, 255)),
    ("Binarize-16-values", vs.GRAY16, lambda c, a, b: c.std.Binarize(a, v0=10, v1=20),
     lambda f, p, x, y: np.where(x < 32768, 10, 20)),
    ("Levels-8", vs.YUV420P8, lambda c, a, b: c.std.Levels(a, min_in=16, max_in=235, min_out=0, max_out=255, planes=0),
     lambda f, p, x, y: levels(x, f, 16, 235, 0, 255) if p == 0 else x),
    ("Levels-16-out", vs.GRAY16, lambda c, a, b: c.std.Levels(a, min_out=4096, max_out=60000),
     lambda f, p, x, y: levels(x, f, 0, 65535, 4096, 60000)),
    ("MakeDiff-8", vs.YUV420P8, lambda c, a, b: c.std.MakeDiff(a, b),
     lambda f, p, x, y: np.clip(x.astype(np.int64) - y + 128, 0, 255)),
    ("MergeDiff-10", vs.YUV420P10, lambda c, a, b: c.std.MergeDiff(a, b),
     lambda f, p, x, y: np.clip(x.astype(np.int64) + y - 512, 0, 1023)),
    ("MakeDiff-float", vs.YUV444PS, lambda c, a, b: c.std.MakeDiff(a, b), lambda f, p, x, y: x - y),
    ("FlipVertical", vs.YUV420P8, lambda c, a, b: c.std.FlipVertical(a), lambda f, p, x, y: x[::-1]),
    ("FlipHorizontal-16", vs.YUV422P16, lambda c, a, b: c.std.FlipHorizontal(a), lambda f, p, x, y: x[:, ::-1]),
    ("Turn180-float", vs.RGBS, lambda c, a, b: c.std.Turn180(a), lambda f, p, x, y: x[::-1, ::-1]),
    ("Transpose-420", vs.YUV420P8, lambda c, a, b: c.std.Transpose(a), lambda f, p, x, y: x.T),
    ("Transpose-float", vs.GRAYS, lambda c, a, b: c.std.Transpose(a), lambda f, p, x, y: x.T),
    ("AddBorders-420", vs.YUV420P8, lambda c, a, b: c.std.AddBorders(a, left=2, right=4, top=2),
     lambda f, p, x, y: np.pad(x, ((1, 0), (1, 2)) if p else ((2, 0), (2, 4)), constant_values=128 if p else 0)),
    ("AddBorders-color-half", vs.YUV444PH, lambda c, a, b: c.std.AddBorders(a, bottom=3, color=[0.25, -0.5, 0.5]),
     lambda f, p, x, y: np.pad(x, ((0, 3), (0, 0)), constant_values=[0.25, -0.5, 0.5][p])),
    ("Lut-list", vs.YUV420P8, lambda c, a, b: c.std.Lut(a, lut=[255 - i for i in range(256)], planes=[1, 2]),
     lambda f, p, x, y: 255 - x.astype(np.int64) if p else x),
    ("Lut-function-to-16", vs.GRAY8, lambda c, a, b: c.std.Lut(a, function=lambda x: x * 257, bits=16),
     lambda f, p, x, y: x.astype(np.int64) * 257),
    ("Lut-floatout", vs.GRAY10, lambda c, a, b: c.std.Lut(a, lutf=[i / 1023 for i in range(1024)], floatout=True),
     lambda f, p, x, y: (x / 1023).astype(F32)),
    ("Lut2-function", vs.YUV420P8, lambda c, a, b: c.std.Lut2(a, b, function=lambda x, y: (x + 3 * y) // 4),
     lambda f, p, x, y: (x.astype(np.int64) + 3 * y.astype(np.int64)) // 4),
]


@pytest.mark.parametrize("fmt, call, reference", [pytest.param(*c[1:], id=c[0]) for c in PIXEL_CASES])
def test_pixel_functions_match_numpy(core, fmt, call, reference):
    a, frames_a, f = random_clip(core, fmt, seed=1)
    b, frames_b, _ = random_clip(core, fmt, seed=11)
    out = call(core, a, b)
    assert out.num_frames == a.num_frames
    for n in range(a.num_frames):
        got = planes_of(out, n)
        assert len(got) == f.num_planes
        for p in range(f.num_planes):
            want = np.asarray(reference(f, p, frames_a[n][p], frames_b[n][p]))
            assert got[p].shape == want.shape, (n, p)
            if got[p].dtype.kind == "f":
                np.testing.assert_array_equal(got[p], want.astype(got[p].dtype), err_msg=f"frame {n} plane {p}")
            else:
                np.testing.assert_array_equal(got[p].astype(np.int64), want.astype(np.int64),
                                              err_msg=f"frame {n} plane {p}")


def test_levels_gamma_follows_the_curve(core):
    a, frames, f = random_clip(core, vs.GRAY8)
    out = planes_of(core.std.Levels(a, gamma=2.2), 0)[0]
    want = levels(frames[0][0], f, 0, 255, 0, 255, gamma=2.2)
    # The power function may differ in its last bit from numpy's.
    assert np.abs(out.astype(np.int64) - want).max() <= 1


def numbered(core, count):
    frames = [[np.full((4, 8), n, np.uint8)] for n in range(count)]
    return vs.clip_from_arrays(frames, vs.GRAY8, core=core)


@pytest.mark.parametrize("call, want", [
    pytest.param(lambda c: c.std.DeleteFrames([1, 3]), [0, 2, 4, 5], id="DeleteFrames"),
    pytest.param(lambda c: c.std.DeleteFrames([5, 0]), [1, 2, 3, 4], id="DeleteFrames-unsorted-ends"),
    pytest.param(lambda c: c.std.DuplicateFrames([1, 1, 4]), [0, 1, 1, 1, 2, 3, 4, 4, 5], id="DuplicateFrames"),
    pytest.param(lambda c: c.std.DuplicateFrames([5]), [0, 1, 2, 3, 4, 5, 5], id="DuplicateFrames-last"),
])
def test_frame_selection_functions(core, call, want):
    out = call(numbered(core, 6))
    assert [int(np.asarray(f[0])[0, 0]) for f in out.frames()] == want


@pytest.mark.parametrize("weights, scale, expect", [
    pytest.param([1, 2, 1], None, lambda v: [(v[max(n - 1, 0)] + 2 * v[n] + v[min(n + 1, 4)]) / 4 for n in range(5)],
                 id="radius-1-clamped"),
    pytest.param([1, 1, 1, 1, 1], 2, lambda v: [min(255, sum(v[min(max(n + k, 0), 4)] for k in range(-2, 3)) / 2)
                                                for n in range(5)], id="scale-saturates"),
])
def test_average_frames_of_one_clip(core, weights, scale, expect):
    values = [10, 50, 51, 200, 255]
    clip = vs.clip_from_arrays([[np.full((4, 8), v, np.uint8)] for v in values], vs.GRAY8, core=core)
    out = core.std.AverageFrames(clip, weights=weights, scale=scale)
    got = [int(np.asarray(f[0])[0, 0]) for f in out.frames()]
    assert got == [int(np.floor(v + 0.5)) for v in expect(values)]


def test_average_frames_of_several_clips_and_scene_changes(core):
    a, fa, f = random_clip(core, vs.YUV420PS, count=2, seed=2)
    b, fb, _ = random_clip(core, vs.YUV420PS, count=2, seed=5)
    out = planes_of(core.std.AverageFrames([a, b], weights=[1, 3]), 1)
    for p in range(3):
        want = ((fa[1][p].astype(np.float64) * 1 + fb[1][p].astype(np.float64) * 3) / 4).astype(F32)
        np.testing.assert_array_equal(out[p], want)
    clip = numbered(core, 4)
    marked = core.std.SetFrameProp(clip[2], prop="_SceneChangePrev", intval=1)
    clip = clip[:2] + marked + clip[3:]
    got = [int(np.asarray(f[0])[0, 0]) for f in core.std.AverageFrames(clip, [1, 1, 1], scenechange=True).frames()]
    # Frame 1 averages 0, 1, 1 (frame 2 starts a new scene); frame 2 averages 2, 2, 3.
    assert got == [0, round(2 / 3 + 1e-9), round(7 / 3), 3]


def props_of(clip, n=0):
    return dict(clip.get_frame(n).props.items())


def test_property_functions(core):
    clip = numbered(core, 3)
    tagged = core.std.SetFrameProp(core.std.SetFrameProp(clip, prop="A", intval=1), prop="B", data="b")
    assert "A" not in props_of(core.std.RemoveFrameProps(tagged))
    assert not props_of(core.std.RemoveFrameProps(tagged))
    kept = props_of(core.std.RemoveFrameProps(tagged, props=["A", "Missing"]))
    assert "A" not in kept and kept["B"] == "b"
    other = core.std.SetFrameProp(numbered(core, 1), prop="C", floatval=2.5)
    copied = core.std.CopyFrameProps(tagged, other)
    assert props_of(copied, 2) == props_of(other)
    picked = core.std.CopyFrameProps(tagged, other, props=["C", "A"])
    assert props_of(picked, 1) == {**{k: v for k, v in props_of(tagged, 1).items() if k != "A"}, "C": 2.5}
    fielded = core.std.SetFrameProp(clip, prop="_Field", intval=1).std.SetFieldBased(2)
    assert props_of(fielded)["_FieldBased"] == 2 and "_Field" not in props_of(fielded)
    # Pixels pass untouched.
    assert int(np.asarray(copied.get_frame(2)[0])[0, 0]) == 2


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda c, a: c.std.Invert(a, planes=[3]), "Invert: plane index out of range", id="plane-index"),
    pytest.param(lambda c, a: c.std.Invert(a, planes=[0, 0]), "Invert: plane specified twice", id="plane-twice"),
    pytest.param(lambda c, a: c.std.Limiter(a, min=200, max=100), "Limiter: min bigger than max", id="limiter"),
    pytest.param(lambda c, a: c.std.Levels(a, gamma=0), "Levels: gamma must be positive", id="gamma"),
    pytest.param(lambda c, a: c.std.Levels(a, min_in=5, max_in=5), "Levels: min_in must be below max_in",
                 id="levels-range"),
    pytest.param(lambda c, a: c.std.MakeDiff(a, c.std.Invert(c.std.Trim(a, 0, 0)).resize.Point(format=vs.YUV420P16)),
                 "MakeDiff: both clips must have the same format", id="diff-formats"),
    pytest.param(lambda c, a: c.std.DeleteFrames(a, [3]), r"DeleteFrames: frame 3 is outside the clip \(0 \.\.\. 2\)",
                 id="delete-outside"),
    pytest.param(lambda c, a: c.std.DeleteFrames(a, [1, 1]), "more than once", id="delete-twice"),
    pytest.param(lambda c, a: c.std.DeleteFrames(a, [0, 1, 2]), "cannot delete every frame", id="delete-all"),
    pytest.param(lambda c, a: c.std.DuplicateFrames(a, [-1]), "DuplicateFrames: frame -1 is outside",
                 id="duplicate-outside"),
    pytest.param(lambda c, a: c.std.SetFieldBased(a, 3), "SetFieldBased: value must be 0, 1 or 2", id="fieldbased"),
    pytest.param(lambda c, a: c.std.Transpose(c.std.BlankClip(format=vs.YUV422P8)), "subsampling must be the same",
                 id="transpose-422"),
    pytest.param(lambda c, a: c.std.AddBorders(a, left=1), "multiples of the chroma subsampling", id="borders-odd"),
    pytest.param(lambda c, a: c.std.AddBorders(a, left=-2), "borders cannot be negative", id="borders-negative"),
    pytest.param(lambda c, a: c.std.AddBorders(a, left=2, right=2**63 - 2), "the result would be too large",
                 id="borders-overflow"),
    pytest.param(lambda c, a: c.std.AddBorders(a, color=[0, 0]), "one value per plane", id="borders-color-count"),
    pytest.param(lambda c, a: c.std.AddBorders(a, color=[300, 0, 0]), "color value out of range", id="borders-color"),
    pytest.param(lambda c, a: c.std.Lut(a, lut=[0] * 255), "lut must have 256 entries, not 255", id="lut-size"),
    pytest.param(lambda c, a: c.std.Lut(a, lut=[0] * 256, function=lambda x: x), "exactly one of", id="lut-two"),
    pytest.param(lambda c, a: c.std.Lut(a, function=lambda x: x + 1), "the value 256 for input 255 is outside",
                 id="lut-range"),
    pytest.param(lambda c, a: c.std.Lut(a, function=lambda x: 1 / 0), "Lut: ZeroDivisionError", id="lut-raises"),
    pytest.param(lambda c, a: c.std.Lut(a, lut=[0] * 256, bits=10, planes=[0]), "every plane must be processed",
                 id="lut-format-planes"),
    pytest.param(lambda c, a: c.std.Lut(c.std.BlankClip(format=vs.GRAYS), lut=[0]), "only 8-16 bit integer input",
                 id="lut-float"),
    pytest.param(lambda c, a: c.std.Lut2(c.std.BlankClip(format=vs.GRAY16), c.std.BlankClip(format=vs.GRAY16),
                                         lut=[0]), "at most 20 bits together", id="lut2-bits"),
    pytest.param(lambda c, a: c.std.AverageFrames(a, weights=[1, 1]), "odd number of weights", id="average-even"),
    pytest.param(lambda c, a: c.std.AverageFrames([a, a], weights=[1]), "one weight per clip", id="average-clips"),
    pytest.param(lambda c, a: c.std.AverageFrames(a, weights=[1, -2, 1]), "scale must be finite and not 0",
                 id="average-zero-sum"),
])
def test_refusals(core, call, message):
    a, _, _ = random_clip(core, vs.YUV420P8)
    with pytest.raises(vs.Error, match=message):
        call(core, a)


def test_lut_of_out_of_range_samples_stays_inside_its_table(core):
    # 10-bit clips can carry values above 1023; they must not index past the table.
    wild = vs.clip_from_arrays([[np.full((4, 8), 65535, np.uint16)]], vs.GRAY10, core=core)
    out = core.std.Lut(wild, lut=list(range(1024)))
    assert int(np.asarray(out.get_frame(0)[0])[0, 0]) == 1023


def mirrored(x, r):
    """The plane padded by r samples mirrored about the edge sample."""
    return np.pad(x, r, mode="reflect")


def shifted(x, dx, dy, r):
    """Sample (dx, dy) of every position, with mirrored edges."""
    h, w = x.shape
    return mirrored(x, r)[r + dy:r + dy + h, r + dx:r + dx + w]


def convolution(x, f, matrix, divisor=None, bias=0.0, saturate=True, mode="s"):
    n = len(matrix)
    side = {9: 3, 25: 5}[n] if mode == "s" else n
    r = side // 2
    acc = None
    for i, m in enumerate(matrix):
        dx, dy = (i % side - r, i // side - r) if mode == "s" else ((i - r, 0) if mode == "h" else (0, i - r))
        if m == 0:
            continue
        term = shifted(x, dx, dy, r).astype(F32) * F32(m)
        acc = term if acc is None else acc + term
    total = sum(matrix)
    div = divisor or (total if total else 1)
    v = acc * F32(1.0 / div) + F32(bias)
    if not saturate:
        v = np.abs(v)
    return store_int(v, top(f)) if f.sample_type == vs.INTEGER else v


def box(x, f, radius, horizontal):
    acc = None
    for i in range(-radius, radius + 1):
        term = shifted(x, i, 0, radius) if horizontal else shifted(x, 0, i, radius)
        acc = term.astype(F32) if acc is None else acc + term.astype(F32)
    v = acc * F32(1.0 / (2 * radius + 1))
    return store_int(v, top(f)) if f.sample_type == vs.INTEGER else v


def neighbours(x, coordinates=(1,) * 8):
    offsets = [(-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1)]
    return [x] + [shifted(x, dx, dy, 1) for (dx, dy), c in zip(offsets, coordinates) if c]


SHARPEN = [0, -1, 0, -1, 5, -1, 0, -1, 0]
GAUSS5 = [1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1]

NEIGHBOURHOOD_CASES = [
    ("Convolution-sharpen-8", vs.YUV420P8, lambda c, a: c.std.Convolution(a, SHARPEN),
     lambda f, p, x: convolution(x, f, SHARPEN)),
    ("Convolution-gauss5-16-luma", vs.YUV420P16, lambda c, a: c.std.Convolution(a, GAUSS5, planes=0),
     lambda f, p, x: convolution(x, f, GAUSS5) if p == 0 else x),
    ("Convolution-edge-abs-bias", vs.GRAY8,
     lambda c, a: c.std.Convolution(a, [-1, 0, 1, -2, 0, 2, -1, 0, 1], divisor=2, bias=3, saturate=False),
     lambda f, p, x: convolution(x, f, [-1, 0, 1, -2, 0, 2, -1, 0, 1], divisor=2, bias=3, saturate=False)),
    ("Convolution-h-float", vs.YUV444PS, lambda c, a: c.std.Convolution(a, [1, 2, 3, 2, 1], mode="h"),
     lambda f, p, x: convolution(x, f, [1, 2, 3, 2, 1], mode="h")),
    ("Convolution-v-10", vs.GRAY10, lambda c, a: c.std.Convolution(a, [1, 1, 1, 1, 1, 1, 1], mode="v"),
     lambda f, p, x: convolution(x, f, [1] * 7, mode="v")),
    ("Minimum-8", vs.YUV420P8, lambda c, a: c.std.Minimum(a), lambda f, p, x: np.min(neighbours(x), axis=0)),
    ("Maximum-cross-threshold", vs.GRAY16, lambda c, a: c.std.Maximum(a, threshold=1000, coordinates=[0, 1, 0, 1, 1, 0, 1, 0]),
     lambda f, p, x: np.minimum(np.max(neighbours(x, [0, 1, 0, 1, 1, 0, 1, 0]), axis=0), x.astype(np.int64) + 1000)),
    ("Minimum-float", vs.GRAYS, lambda c, a: c.std.Minimum(a, threshold=0.25),
     lambda f, p, x: np.maximum(np.min(neighbours(x), axis=0), x - F32(0.25))),
    ("Median-8", vs.YUV420P8, lambda c, a: c.std.Median(a), lambda f, p, x: np.median(neighbours(x), axis=0)),
    ("Median-half", vs.GRAYH, lambda c, a: c.std.Median(a), lambda f, p, x: np.median(neighbours(x), axis=0)),
    ("BoxBlur-8", vs.YUV420P8, lambda c, a: c.std.BoxBlur(a), lambda f, p, x: box(box(x, f, 1, True), f, 1, False)),
    ("BoxBlur-passes-float", vs.GRAYS, lambda c, a: c.std.BoxBlur(a, hradius=2, hpasses=2, vradius=0),
     lambda f, p, x: box(box(x, f, 2, True), f, 2, True)),
]


@pytest.mark.parametrize("fmt, call, reference", [pytest.param(*c[1:], id=c[0]) for c in NEIGHBOURHOOD_CASES])
def test_neighbourhood_functions_match_numpy(core, fmt, call, reference):
    a, frames, f = random_clip(core, fmt, count=2, seed=4)
    out = call(core, a)
    for n in range(a.num_frames):
        got = planes_of(out, n)
        for p in range(f.num_planes):
            want = np.asarray(reference(f, p, frames[n][p]))
            if got[p].dtype.kind == "f":
                np.testing.assert_array_equal(got[p], want.astype(got[p].dtype), err_msg=f"frame {n} plane {p}")
            else:
                np.testing.assert_array_equal(got[p].astype(np.int64), want.astype(np.int64),
                                              err_msg=f"frame {n} plane {p}")


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda c, a: c.std.Convolution(a, [1] * 8), "9 or 25 elements", id="convolution-size"),
    pytest.param(lambda c, a: c.std.Convolution(a, [1] * 4, mode="h"), "odd number of elements", id="convolution-h"),
    pytest.param(lambda c, a: c.std.Convolution(a, [1] * 9, mode="x"), "mode must be", id="convolution-mode"),
    pytest.param(lambda c, a: c.std.Minimum(a, coordinates=[1] * 7), "coordinates must have 8 elements",
                 id="minimum-coordinates"),
    pytest.param(lambda c, a: c.std.Maximum(a, threshold=-1), "threshold must be", id="maximum-threshold"),
    pytest.param(lambda c, a: c.std.BoxBlur(a, hradius=101), "radii must be between 0 and 100", id="boxblur-radius"),
])
def test_neighbourhood_refusals(core, call, message):
    a, _, _ = random_clip(core, vs.YUV420P8)
    with pytest.raises(vs.Error, match=message):
        call(core, a)


def test_frame_eval_takes_frame_n_of_the_clip_the_function_returns(core):
    clip = numbered(core, 6)
    inverted = core.std.Invert(clip)
    out = core.std.FrameEval(clip, lambda n: inverted if n % 2 else clip)
    assert [int(np.asarray(f[0])[0, 0]) for f in out.frames()] == [0, 254, 2, 252, 4, 250]
    # With prop_src the function also sees those frames, as f.
    tagged = core.std.SetFrameProp(clip, prop="Pick", intval=1)
    seen = []

    def by_prop(n, f):
        seen.append(f.props["Pick"])
        return inverted
    assert int(np.asarray(core.std.FrameEval(clip, by_prop, prop_src=tagged).get_frame(3)[0])[0, 0]) == 252
    assert seen == [1]


def test_modify_frame_returns_the_selected_or_changed_frame(core):
    clip = numbered(core, 4)
    other = core.std.Invert(clip)

    def selector(n, f):
        chosen = f[n % 2].copy()
        chosen.props["From"] = n % 2
        return chosen
    out = core.std.ModifyFrame(clip, [clip, other], selector)
    frames = list(out.frames())
    assert [int(np.asarray(f[0])[0, 0]) for f in frames] == [0, 254, 2, 252]
    assert [f.props["From"] for f in frames] == [0, 1, 0, 1]


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda c, a: c.std.FrameEval(a, lambda n: 5), "FrameEval: the function must return a clip",
                 id="eval-not-a-clip"),
    pytest.param(lambda c, a: c.std.FrameEval(a, lambda n: 1 / 0), "FrameEval: ZeroDivisionError", id="eval-raises"),
    pytest.param(lambda c, a: c.std.FrameEval(a, lambda n: c.std.BlankClip(format=vs.GRAY8)),
                 "FrameEval: the returned frame has another format or size", id="eval-other-format"),
    pytest.param(lambda c, a: c.std.ModifyFrame(a, [a], lambda n, f: a), "ModifyFrame: the function must return a frame",
                 id="modify-not-a-frame"),
])
def test_evaluating_functions_report_frame_errors(core, call, message):
    a, _, _ = random_clip(core, vs.YUV420P8)
    with pytest.raises(vs.Error, match=message):
        call(core, a).get_frame(1)
