"""std.Expr at 1920x1080 next to a hand-written C++ loop and numpy, in one
run: a 3x3 blur with pixel access, a one-clip and a two-clip threshold and a
trigonometric expression.  The C++ figures come from std_expr_1080p_bench (built with the
benchmarks), the numpy ones from the same operation on arrays.  Prints
milliseconds per frame, the fastest of several runs (steadier than the mean
on a shared machine), and the ratios; never fails a build.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/expr_vs_numpy.py [build/bench/std/std_expr_1080p_bench]
"""

import json
import subprocess
import sys
import time

import numpy as np

BENCH = sys.argv[1] if len(sys.argv) > 1 else "build/bench/std/std_expr_1080p_bench"
W, H = 1920, 1080
rng = np.random.default_rng(1)
x8 = rng.integers(0, 256, (H, W), dtype=np.uint8)
y8 = rng.integers(0, 256, (H, W), dtype=np.uint8)
xf = (rng.integers(0, 1000, (H, W)) * 0.25).astype(np.float32)
yf = (rng.integers(0, 1000, (H, W)) * 0.25).astype(np.float32)


def to_u8(v):
    return np.floor(np.clip(v, 0, 255) + 0.5).astype(np.uint8)


def blur(x):
    p = np.pad(x, 1, mode="edge").astype(np.float32)
    s = p[:-2, :-2] + p[:-2, 1:-1] + p[:-2, 2:] + p[1:-1, :-2] + p[1:-1, 1:-1] + p[1:-1, 2:] + p[2:, :-2] + p[2:, 1:-1] + p[2:, 2:]
    return to_u8(s / np.float32(9))


def binarize(x):
    return np.where(x > 128, 255, 0).astype(np.uint8)


def threshold(x, y):
    return np.where(np.abs(x.astype(np.int16) - y) > 10, 255, 0).astype(np.uint8)


def trig(x, y):
    return np.sin(x * np.float32(0.05)) * np.cos(y * np.float32(0.05)) * np.float32(0.5) + np.float32(0.5)


def numpy_ms(fn, *args, repeat=10):
    fn(*args)
    best = float("inf")
    for _ in range(repeat):
        begin = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - begin)
    return best * 1000


cpp = json.loads(subprocess.run([BENCH, "--benchmark_format=json", "--benchmark_min_time=0.1",
                                 "--benchmark_repetitions=10"], check=True, capture_output=True, text=True).stdout)
ms = {}
for b in cpp["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        name = b["name"].split("/")[0]
        ms[name] = min(ms.get(name, float("inf")), b["real_time"])
rows = [("3x3 blur (Gray8)", "Blur3x3", numpy_ms(blur, x8)),
        ("x 128 > 255 0 ? (Gray8)", "Binarize", numpy_ms(binarize, x8)),
        ("x y - abs 10 > 255 0 ? (Gray8)", "Threshold", numpy_ms(threshold, x8, y8)),
        ("sin/cos (GrayS)", "Trig", numpy_ms(trig, xf, yf))]
print(f"{'expression':34} {'Expr ms':>9} {'C++ ms':>9} {'numpy ms':>9} {'Expr/C++':>9} {'numpy/Expr':>11}")
for label, key, np_ms in rows:
    e, h = ms[f"BM_Expr_{key}"], ms[f"BM_Hand_{key}"]
    print(f"{label:34} {e:9.2f} {h:9.2f} {np_ms:9.2f} {e / h:9.2f} {np_ms / e:11.2f}")
    if key == "Binarize":
        f = ms["BM_Expr_BinarizeFloatLanes"]
        print(f"{'  the same on float lanes':34} {f:9.2f} {h:9.2f} {np_ms:9.2f} {f / h:9.2f} {np_ms / f:11.2f}")
