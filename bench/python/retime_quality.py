"""Frame interpolation quality on real footage: every second frame of a clip
is dropped, the frame rate of what is left is doubled again, and the
rebuilt frames are compared with the dropped ones (PSNR of luma, 8-bit).
FlowFPS (its defaults, and the setting the retime demo recommends) runs
next to ffmpeg's minterpolate (mi_mode=mci at its defaults and at its best
setting, and mi_mode=blend) on the same frames in the same run, with the
time each took.  Never fails a build.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/retime_quality.py [CLIP] [FRAMES]

CLIP defaults to OpenCV's three sample clips, vtest.avi (a fixed camera,
people walking), tree.avi (hand-held) and Megamind.avi (an animated
trailer), from Debian's opencv-doc (`apt-get install opencv-doc`); the
first FRAMES (default 300) of each are used.
"""

import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import framehost as vs

SAMPLES = "/usr/share/doc/opencv-doc/examples/data"
CLIPS = [sys.argv[1]] if len(sys.argv) > 1 else [os.path.join(SAMPLES, c) for c in ("vtest.avi", "tree.avi",
                                                                                    "Megamind.avi")]
FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 300

from framehost import retime_graph

MINTERPOLATE = [
    ("minterpolate mci, defaults", "mi_mode=mci"),
    ("minterpolate mci, best found", "mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1:search_param=32"),
    ("minterpolate blend", "mi_mode=blend"),
]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def y4m_size(path):
    with open(path, "rb") as f:
        header = f.readline().split()
    fields = {w[:1]: w[1:] for w in header[1:]}
    rate = fields[b"F"].split(b":")
    return int(fields[b"W"]), int(fields[b"H"]), int(rate[0]), int(rate[1])


def luma_frames(path, width, height):
    """Every frame's luma plane of a yuv420p file as one (n, height, width) array."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                         capture_output=True, check=True).stdout
    size = width * height * 3 // 2
    frames = np.frombuffer(raw, np.uint8).reshape(-1, size)
    return frames[:, :width * height].reshape(-1, height, width)


def psnr(rebuilt, truth):
    """PSNR in dB over all frames together."""
    mse = np.mean((rebuilt.astype(np.float64) - truth.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * math.log10(255 ** 2 / mse)


def framehost_retime(source, out_path, settings):
    core = vs.core
    clip = core.io.Y4MSource(source)
    floated = core.std.Expr(clip, expr="x 255 /", format=vs.YUV420PS)
    doubled = retime_graph.double_rate(floated, **settings)
    back = core.std.Expr(doubled, expr="x 255 *", format=vs.YUV420P8)
    with open(out_path, "wb") as f:
        back.output(f, y4m=True)


def timed(fn):
    begin = time.perf_counter()
    fn()
    return time.perf_counter() - begin


def compare(clip):
    with tempfile.TemporaryDirectory(prefix="retime-quality-") as work:
        whole, kept = os.path.join(work, "whole.y4m"), os.path.join(work, "kept.y4m")
        ffmpeg("-i", clip, "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", whole)
        width, height, num, den = y4m_size(whole)
        # Frames 0, 2, 4, ... at half the rate; the odd frames are the truth.
        ffmpeg("-i", whole, "-vf", "select='not(mod(n,2))',setpts=2*N/FRAME_RATE/TB", "-r", f"{num}/{2 * den}",
               "-f", "yuv4mpegpipe", kept)
        truth = luma_frames(whole, width, height)
        # Rebuilt frames with a source frame on both sides, the last pair
        # left out (minterpolate ends one frame early).
        count = (len(truth) - 1) // 2 - 1
        truth = truth[1:2 * count:2]
        print(f"{os.path.basename(clip)}: {width}x{height}, {count * 2 + 1} frames; every second one dropped "
              f"and rebuilt ({count} frames), doubling {num}/{2 * den} fps to {num}/{den}")
        results = []

        def measure(name, out, run):
            seconds = timed(run)
            results.append((name, psnr(luma_frames(out, width, height)[1:2 * count:2], truth), seconds))

        out = os.path.join(work, "out.y4m")
        for name, settings in [("FlowFPS, defaults", retime_graph.DEFAULTS),
                               ("FlowFPS, recommended", retime_graph.RECOMMENDED)]:
            measure(name, out, lambda: framehost_retime(kept, out, settings))
        for name, options in MINTERPOLATE:
            measure(name, out, lambda: ffmpeg("-i", kept, "-vf", f"minterpolate=fps={num}/{den}:{options}",
                                              "-f", "yuv4mpegpipe", out))
        best = max(r[1] for r in results if r[0].startswith("minterpolate mci"))
        best_time = next(r[2] for r in results if r[1] == best)
        print(f"{'':32s} {'PSNR':>8s} {'vs best mci':>12s} {'seconds':>9s} {'frames/s':>9s} {'speed vs best mci':>18s}")
        for name, value, seconds in results:
            print(f"{name:32s} {value:8.2f} {value - best:+11.2f}  {seconds:9.2f} {2 * count / seconds:9.1f} "
                  f"{best_time / seconds:17.2f}x")


def main():
    print(f"framehost workers: {vs.core.num_threads}")
    for clip in CLIPS:
        if not os.path.exists(clip):
            print(f"no clip at {clip}: install Debian's opencv-doc (apt-get install opencv-doc) or name a video file")
            continue
        compare(clip)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
