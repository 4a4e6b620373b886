"""std.Expr against numpy: every operator, stack operation, variable,
constant, pixel access and property, in 8-, 10- and 16-bit, half and float
formats, with edges, NaN and infinities; and every error with its message."""

import numpy as np
import pytest

import framehost as vs

W, H = 16, 8
f32 = np.float32

FORMATS = {
    "8": (vs.GRAY8, np.uint8, 255),
    "10": (vs.GRAY10, np.uint16, 1023),
    "16": (vs.GRAY16, np.uint16, 65535),
    "half": (vs.GRAYH, np.float16, None),
    "float": (vs.GRAYS, np.float32, None),
}

# Float inputs carry the values the float functions must get right.
SPECIALS = [np.nan, np.inf, -np.inf, 0.0, -0.0, 1e30, -1.0, 0.5, 2.5, -2.5, 100.0]


def planes(name):
    """The x and y planes of a format, as stored and as the float32 values Expr reads."""
    _, dtype, top = FORMATS[name]
    yy, xx = np.mgrid[0:H, 0:W]
    if top is not None:
        x = ((xx * 37 + yy * 11) % (top + 1)).astype(dtype)
        y = ((xx * 13 + yy * 29 + 5) % (top + 1)).astype(dtype)
    else:
        x = (((xx * 37 + yy * 11) % 256) / 255 * 8 - 4).astype(dtype)
        y = (((xx * 13 + yy * 29 + 5) % 256) / 255 * 8 - 4).astype(dtype)
        specials = np.array(SPECIALS if dtype == np.float32 else [s if abs(s) < 65504 else np.sign(s) * np.inf
                                                                  for s in SPECIALS], dtype=dtype)
        x[0, :len(specials)] = specials
    return x, y


def stored(name, values):
    """What a float32 result becomes in the format: integers rounded (halves
    up) and clamped, NaN to 0; half rounded to nearest."""
    _, dtype, top = FORMATS[name]
    if top is None:
        return values.astype(dtype)
    v = np.where(np.isnan(values), 0, np.clip(values.astype(np.float64), 0, top))
    return np.floor(v + 0.5).astype(dtype)


def shifted(a, dx, dy, mirror=False):
    """a at (X + dx, Y + dy), clamped to the edge or mirrored without repeating it."""
    p = max(abs(dx), abs(dy))
    padded = np.pad(a, p, mode="reflect" if mirror else "edge")
    return padded[p + dy:p + dy + a.shape[0], p + dx:p + dx + a.shape[1]]


def where(c, a, b):
    return np.where(c, a, b).astype(f32)


def truth(c):
    return c.astype(f32)


def integer(v):
    """Bitwise operands: truncated, saturated to 32 bits, NaN as 0."""
    v = np.nan_to_num(v.astype(np.float64), nan=0.0, posinf=2**31 - 1, neginf=-2**31)
    return np.clip(np.trunc(v), -2**31, 2**31 - 1).astype(np.int64)


def fmin(a, b):
    return where(b < a, b, a)


def fmax(a, b):
    return where(b > a, b, a)


def round_half_away(v):
    return (np.sign(v) * np.floor(np.abs(v) + f32(0.5))).astype(f32)


def sort_desc(*vs_):
    """The sortN result from the bottom of the stack up: largest first, smallest on top."""
    return np.sort(np.stack(vs_), axis=0)[::-1]


X, Y = np.mgrid[0:H, 0:W][::-1]
X, Y = X.astype(f32), Y.astype(f32)

# (expression, numpy of (x, y, n), exact): exact rows match bit for bit,
# the others (float functions of libm against numpy) within an ulp or so.
ROWS = [
    ("x y +", lambda x, y, n: x + y, True),
    ("x y -", lambda x, y, n: x - y, True),
    ("x y *", lambda x, y, n: x * y, True),
    ("x y /", lambda x, y, n: x / y, True),
    ("x 3 %", lambda x, y, n: np.fmod(x, f32(3)), True),
    ("x y - abs 10 > 255 0 ?", lambda x, y, n: where(np.abs(x - y) > 10, f32(255), f32(0)), True),
    ("x y >", lambda x, y, n: truth(x > y), True),
    ("x y <", lambda x, y, n: truth(x < y), True),
    ("x y =", lambda x, y, n: truth(x == y), True),
    ("x y >=", lambda x, y, n: truth(x >= y), True),
    ("x y <=", lambda x, y, n: truth(x <= y), True),
    ("x y and", lambda x, y, n: truth((x > 0) & (y > 0)), True),
    ("x y or", lambda x, y, n: truth((x > 0) | (y > 0)), True),
    ("x y xor", lambda x, y, n: truth((x > 0) != (y > 0)), True),
    ("x not", lambda x, y, n: truth(~(x > 0)), True),
    ("x y min", lambda x, y, n: fmin(x, y), True),
    ("x y max", lambda x, y, n: fmax(x, y), True),
    ("x 2 y clamp", lambda x, y, n: fmin(fmax(x, f32(2)), y), True),
    ("x 1 3 clip", lambda x, y, n: fmin(fmax(x, f32(1)), f32(3)), True),
    ("x abs", lambda x, y, n: np.abs(x), True),
    ("x sqrt", lambda x, y, n: np.sqrt(x), True),
    ("x 0.37 * trunc", lambda x, y, n: np.trunc(x * f32(0.37)), True),
    ("x 0.5 * round", lambda x, y, n: round_half_away(x * f32(0.5)), True),
    ("x 0.37 * floor", lambda x, y, n: np.floor(x * f32(0.37)), True),
    ("x y bitand", lambda x, y, n: (integer(x) & integer(y)).astype(f32), True),
    ("x y bitor", lambda x, y, n: (integer(x) | integer(y)).astype(f32), True),
    ("x y bitxor", lambda x, y, n: (integer(x) ^ integer(y)).astype(f32), True),
    ("x bitnot 1023 bitand", lambda x, y, n: (~integer(x) & 1023).astype(f32), True),
    ("x 128 > x y ?", lambda x, y, n: where(x > 128, x, y), True),
    ("x dup *", lambda x, y, n: x * x, True),
    ("x y swap -", lambda x, y, n: y - x, True),
    ("x y 1 swap2 - -", lambda x, y, n: f32(1) - (y - x), True),
    ("x y dup1 - *", lambda x, y, n: x * (y - x), True),
    ("x y 7 drop +", lambda x, y, n: x + y, True),
    ("x y 7 8 drop2 -", lambda x, y, n: x - y, True),
    ("x y 5 sort3 - -",
     lambda x, y, n: (lambda s: s[0] - (s[1] - s[2]))(sort_desc(x, y, np.full_like(x, 5))), True),
    ("x 2 * t! t@ t@ * y t@ - +", lambda x, y, n: (x * 2) * (x * 2) + (y - x * 2), True),
    ("x t! y t! t@", lambda x, y, n: y, True),
    ("X Y 10 * +", lambda x, y, n: X + Y * 10, True),
    ("N 3 * x +", lambda x, y, n: f32(3 * n) + x, True),
    ("width height * X -", lambda x, y, n: f32(W * H) - X, True),
    ("pi x *", lambda x, y, n: f32(np.pi) * x, True),
    # Pixel access: clamped at the edges by default, mirrored with :m.
    ("x[-1,0] x[1,0] + 2 /", lambda x, y, n: (shifted(x, -1, 0) + shifted(x, 1, 0)) / f32(2), True),
    ("x[0,-2] x[0,2]:m -", lambda x, y, n: shifted(x, 0, -2) - shifted(x, 0, 2, True), True),
    ("x[-1,-1]:c y[1,1] max", lambda x, y, n: fmax(shifted(x, -1, -1), shifted(y, 1, 1)), True),
    ("x[-3,2]:m", lambda x, y, n: shifted(x, -3, 2, True), True),
    ("x[20,0]:m x[-20,9] +", lambda x, y, n: shifted(x, 20, 0, True) + shifted(x, -20, 9), True),
    ("x[-1,-1] x[0,-1] + x[1,-1] + x[-1,0] + x + x[1,0] + x[-1,1] + x[0,1] + x[1,1] + 9 /",
     lambda x, y, n: sum_blur(x), True),
    # The float functions, on NaN and infinities too.
    ("x sin", lambda x, y, n: np.sin(x), False),
    ("x cos", lambda x, y, n: np.cos(x), False),
    ("x exp", lambda x, y, n: np.exp(x), False),
    ("x log", lambda x, y, n: np.log(x), False),
    ("x abs y abs pow", lambda x, y, n: np.power(np.abs(x), np.abs(y)), False),
    ("X 0.3 * sin Y 0.2 * cos * 127 * 128 +",
     lambda x, y, n: np.sin(X * f32(0.3)) * np.cos(Y * f32(0.2)) * f32(127) + f32(128), False),
]


def sum_blur(x):
    total = shifted(x, -1, -1)
    for dx, dy in [(0, -1), (1, -1), (-1, 0), (0, 0), (1, 0), (-1, 1), (0, 1), (1, 1)]:
        total = total + shifted(x, dx, dy)
    return total / f32(9)


def clips(core, name, count=2):
    fmt = FORMATS[name][0]
    x, y = planes(name)
    return (core.clip_from_arrays([[x]] * count, fmt), core.clip_from_arrays([[y]] * count, fmt))


def close(name, got, want):
    _, dtype, top = FORMATS[name]
    if top is not None:
        return np.all(np.abs(got.astype(np.int64) - want.astype(np.int64)) <= 1)
    rtol = 2e-3 if dtype == np.float16 else 2e-6
    return np.allclose(got.astype(np.float64), want.astype(np.float64), rtol=rtol, atol=rtol, equal_nan=True)


@pytest.mark.parametrize("name", list(FORMATS))
@pytest.mark.parametrize("expr, fn, exact", ROWS, ids=[r[0] for r in ROWS])
def test_expr_matches_numpy(core, name, expr, fn, exact):
    cx, cy = clips(core, name)
    x, y = (p.astype(f32) for p in planes(name))
    with np.errstate(all="ignore"):
        for n in (0, 1):
            want = stored(name, fn(x, y, n).astype(f32))
            got = np.asarray(core.std.Expr([cx, cy], expr).get_frame(n)[0])
            if exact:
                assert np.array_equal(got, want, equal_nan=FORMATS[name][2] is None), (name, expr, n, got, want)
            else:
                assert close(name, got, want), (name, expr, n, got, want)


def test_properties_are_read_per_frame_and_missing_ones_are_nan(core):
    x, _ = planes("float")
    clip = core.clip_from_arrays([[x], [x]], vs.GRAYS)
    marked = core.std.SetFrameProp(clip, prop="Gain", floatval=[2.5])
    counted = core.std.SetFrameProp(marked, prop="Count", intval=[7])
    out = core.std.Expr([counted, clip], "x x.Gain * y.Gain + x.Count +")
    got = np.asarray(out.get_frame(1)[0])
    with np.errstate(all="ignore"):
        assert np.array_equal(got, x * f32(2.5) + f32(np.nan) + f32(7), equal_nan=True)
        assert np.array_equal(np.asarray(core.std.Expr([counted], "x.Gain x.Count -").get_frame(0)[0]),
                              np.full_like(x, f32(2.5) - f32(7)))


def test_plane_constants_follow_subsampling(core):
    y = np.zeros((H, W), np.uint8)
    c = np.zeros((H // 2, W // 2), np.uint8)
    clip = core.clip_from_arrays([[y, c, c]], vs.YUV420P8)
    f = core.std.Expr([clip], "width height + X +").get_frame(0)
    assert np.array_equal(np.asarray(f[0]), np.broadcast_to(np.arange(W) + W + H, (H, W)).astype(np.uint8))
    assert np.array_equal(np.asarray(f[1]), np.broadcast_to(np.arange(W // 2) + (W + H) // 2,
                                                            (H // 2, W // 2)).astype(np.uint8))


@pytest.mark.parametrize("expr, message", [
    ("x foo +", "Expr: failed to convert 'foo' to float (at character 3)"),
    ("x +", "Expr: insufficient values on the stack for '+' (at character 3)"),
    ("x y", "Expr: the expression leaves 2 values on the stack, it must leave exactly 1"),
    ("x z +", "Expr: 'z' refers to clip 3, but only 2 clips are given (at character 3)"),
    ("x t@ +", "Expr: 't@' loads variable 't' before it is stored (at character 3)"),
    ("x[1] 2 +", "Expr: 'x[1]' is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m) (at character 1)"),
    ("x[0,1]:z", "Expr: 'x[0,1]:z' is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m) (at character 1)"),
    ("x[5000,0]", "Expr: 'x[5000,0]': pixel offsets must be between -1024 and 1024 (at character 1)"),
    ("x.", "Expr: 'x.' is not a frame property (such as x.PlaneStatsAverage) (at character 1)"),
    ("x y sort3", "Expr: insufficient values on the stack for 'sort3' (at character 5)"),
    ("x drop2", "Expr: insufficient values on the stack for 'drop2' (at character 3)"),
    ("x 1 clamp", "Expr: insufficient values on the stack for 'clamp' (at character 5)"),
    ("x dup9", "Expr: insufficient values on the stack for 'dup9' (at character 3)"),
    ("x swap", "Expr: insufficient values on the stack for 'swap' (at character 3)"),
    ("x\x00 1 +", "Expr: failed to convert 'x\\x00' to float (at character 1)"),
])
def test_errors_name_the_token_and_its_position(core, expr, message):
    cx, cy = clips(core, "8")
    with pytest.raises(vs.Error) as e:
        core.std.Expr([cx, cy], expr)
    assert str(e.value) == message
