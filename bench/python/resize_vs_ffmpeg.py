"""Resize throughput of framehost (zimg, through the Python package) against
ffmpeg's scaler on the same Y4M input, in one run.  Prints frames per
second and their ratio; never fails a build.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/resize_vs_ffmpeg.py [FRAMES]
"""

import os
import subprocess
import sys
import tempfile
import time

import framehost as vs

FRAMES = int(sys.argv[1]) if len(sys.argv) > 1 else 120
W, H = 1920, 1080


def timed(fn):
    begin = time.perf_counter()
    fn()
    return time.perf_counter() - begin


def framehost_run(clip):
    with open(os.devnull, "wb") as sink:
        clip.output(sink)


def main():
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.y4m")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={W}x{H}:rate=30",
                        "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", source], check=True)
        core = vs.core
        src = core.io.Y4MSource(source)
        cases = [
            ("1080p to 720p, Spline36", core.resize.Spline36(src, 1280, 720),
             ["-vf", "scale=1280:720:flags=spline"]),
            ("1080p to 720p, Bilinear", core.resize.Bilinear(src, 1280, 720),
             ["-vf", "scale=1280:720:flags=bilinear"]),
            ("to float and back (ffmpeg: 16-bit)", core.resize.Point(core.resize.Point(src, format=vs.YUV420PS),
                                                                format=vs.YUV420P8),
             ["-vf", "format=yuv420p16le,format=yuv420p"]),
        ]
        print(f"{FRAMES} frames of {W}x{H} YUV420P8, {core.num_threads} framehost workers")
        for name, clip, ffmpeg_filter in cases:
            ours = timed(lambda: framehost_run(clip))
            theirs = timed(lambda: subprocess.run(["ffmpeg", "-v", "error", "-i", source, *ffmpeg_filter,
                                                   "-f", "rawvideo", "-y", os.devnull], check=True))
            print(f"{name:34s} framehost {FRAMES / ours:8.1f} fps   ffmpeg {FRAMES / theirs:8.1f} fps   "
                  f"ratio {theirs / ours:5.2f}")


if __name__ == "__main__":
    main()
