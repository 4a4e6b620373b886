"""framehost.recipes.denoise against ffmpeg's denoisers, in one run, on real
footage with added Gaussian noise.  Prints PSNR-Y (frames 4 ... 95 against
the clean frames) and frames per second; never fails a build.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/denoise_vs_ffmpeg.py [options]

The clips come from Debian's opencv-doc (apt-get install opencv-doc):
vtest.avi (fixed camera, people walking) and Megamind.avi (animation), 100
frames each, decoded to 8-bit 4:2:0.  Noise of sigma 5, 10 and 20 is added
to every plane with a fixed seed and rounded to 8 bits.

Each peer is swept for its best strength on the first --sweep-frames frames
(default 24, scored from frame 4: the slow peers, bm3d, nlmeans and fftdnoiz,
run at about one frame per second here), then run on the whole clip at the
best strength found.  bm3d runs its basic estimate with single-block groups
(larger groups run at a tenth of that speed and, in this ffmpeg, filter
less).  Speeds are whole ffmpeg runs on
the noisy Y4M file (decoding it included) and whole framehost renders of the
same file, all on this machine in this run.
"""

import argparse
import io
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import framehost as vs
from framehost import recipes

DATA = "/usr/share/doc/opencv-doc/examples/data"
CLIPS = {"vtest": "vtest.avi", "megamind": "Megamind.avi", "tree": "tree.avi"}
FIRST, LAST = 4, 95  # the frames scored, inclusive


def decode(path, frames):
    """(frames, the Y4M header's width and height) of a video as 8-bit 4:2:0 arrays."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], check=True, capture_output=True,
                           text=True).stdout.split(",")
    w, h = int(probe[0]) // 2 * 2, int(probe[1]) // 2 * 2
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", str(frames), "-vf",
                          f"crop={w}:{h}:0:0", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"],
                         check=True, capture_output=True).stdout
    size = w * h * 3 // 2
    return np.frombuffer(raw, np.uint8).reshape(-1, size), w, h


def add_noise(frames, sigma, seed):
    rng = np.random.default_rng(seed)
    noisy = frames.astype(np.float32) + rng.normal(0.0, sigma, frames.shape).astype(np.float32)
    return np.clip(np.rint(noisy), 0, 255).astype(np.uint8)


def write_y4m(path, frames, w, h):
    with open(path, "wb") as f:
        f.write(f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C420jpeg\n".encode())
        for frame in frames:
            f.write(b"FRAME\n")
            f.write(frame.tobytes())


def psnr_y(result, clean, w, h, first=FIRST, last=LAST):
    """PSNR of the luma planes of frames first ... last (clipped to the clip)."""
    last = min(last, len(clean) - 1)
    y = lambda frames: frames[first:last + 1, :w * h].astype(np.float64)
    mse = np.mean((y(result) - y(clean)) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def run_ffmpeg(source, vf, frames, size):
    """(frames as arrays, seconds) of ffmpeg's filter graph vf over a Y4M file."""
    begin = time.perf_counter()
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", source, "-frames:v", str(frames), "-vf", vf,
                          "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
    seconds = time.perf_counter() - begin
    return np.frombuffer(raw, np.uint8).reshape(-1, size), seconds


def run_recipe(source, frames, size, **kwargs):
    """(frames, seconds, the sigma used) of recipes.denoise over a Y4M file,
    the estimate included in the time."""
    core = vs.core
    begin = time.perf_counter()
    clip = core.io.Y4MSource(source)[:frames]
    sigma = kwargs.pop("sigma", None)
    if sigma is None:
        sigma = recipes.estimate_sigma(clip)
    out = recipes.denoise(clip, sigma=sigma, **kwargs)
    sink = io.BytesIO()
    out.output(sink, prefetch=core.num_threads)
    seconds = time.perf_counter() - begin
    return np.frombuffer(sink.getbuffer(), np.uint8).reshape(-1, size).copy(), seconds, sigma


def peers(sigma):
    """Each peer's name, its strengths to sweep and a filter graph per
    strength.  The strengths span the best one found on these clips; the
    scales differ (fftdnoiz's and bm3d's sigma read about 3x the noise's)."""
    s = sigma
    hq = lambda k: f"hqdn3d={k:.2f}:{0.75 * k:.2f}:{1.5 * k:.2f}:{1.125 * k:.2f}"
    ata = lambda k: f"atadenoise=0a={k[0]:.3f}:0b={2 * k[0]:.3f}:1a={k[0]:.3f}:1b={2 * k[0]:.3f}:" \
                    f"2a={k[0]:.3f}:2b={2 * k[0]:.3f}:s={k[1]}"
    fft = lambda k: f"fftdnoiz=sigma={min(k, 100):.2f}:prev=1:next=1"
    nlm = lambda k: f"nlmeans=s={min(max(k, 1), 30):.2f}:p=7:r=15"
    bm3d = lambda k: f"bm3d=sigma={k:.2f}:block=4:bstep=4:group=1:estim=basic:planes=7"
    return [
        ("hqdn3d", [s * f for f in (0.4, 0.7, 1.1, 1.7, 2.6, 4.0)], hq),
        ("atadenoise", [(a * s / 255, n) for a in (1.0, 2.0, 3.5, 6.0) for n in (9, 25, 49)], ata),
        ("fftdnoiz", [s * f for f in (2.0, 3.0, 4.5, 6.5)], fft),
        ("nlmeans", [s * f for f in (0.4, 0.7, 1.0, 1.4)], nlm),
        ("bm3d", [s * f for f in (1.5, 2.5, 3.5, 5.0, 7.0)], bm3d),
    ]


def show(k):
    return f"{k[0]:.3f},s={k[1]}" if isinstance(k, tuple) else f"{k:.2f}"


def bench_clip(name, clean, w, h, sigma, folder, args):
    size = w * h * 3 // 2
    frames = len(clean)
    noisy = add_noise(clean, sigma, seed=1000 + int(sigma))
    source = os.path.join(folder, f"{name}-{sigma}.y4m")
    write_y4m(source, noisy, w, h)
    rows = [("noisy input", psnr_y(noisy, clean, w, h), None, "")]

    for label, kwargs in (("denoise, sigma estimated", {}), (f"denoise, sigma={sigma}", {"sigma": float(sigma)})):
        out, seconds, used = run_recipe(source, frames, size, **kwargs)
        rows.append((label, psnr_y(out, clean, w, h), frames / seconds, f"sigma {used:.2f}"))
    ours = max(rows[1][1], rows[2][1])

    n = min(frames, args.sweep_frames)
    for peer, strengths, graph in peers(sigma):
        best = None
        for k in strengths:
            out, seconds = run_ffmpeg(source, graph(k), n, size)
            score = psnr_y(out, clean[:n], w, h, last=n - 1)
            if best is None or score > best[0]:
                best = (score, k)
        out, seconds = run_ffmpeg(source, graph(best[1]), frames, size)
        edge = " (the sweep's end)" if best[1] in (strengths[0], strengths[-1]) else ""
        rows.append((peer, psnr_y(out, clean, w, h), frames / seconds, f"best {show(best[1])}{edge}"))

    print(f"\n{name}, sigma {sigma}: {w}x{h}, {frames} frames, PSNR-Y of frames {FIRST} ... {min(LAST, frames - 1)}")
    for label, score, fps, note in rows:
        gap = "" if label.startswith("denoise") or label == "noisy input" else f"  ours {ours - score:+6.2f} dB"
        speed = f"{fps:7.1f} fps" if fps else " " * 11
        print(f"  {label:26s} {score:7.2f} dB {speed}{gap}   {note}")
    sys.stdout.flush()
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--clips", default="vtest,megamind", help=f"comma-separated, of {', '.join(CLIPS)}")
    p.add_argument("--sigmas", default="5,10,20")
    p.add_argument("--frames", type=int, default=100)
    p.add_argument("--sweep-frames", type=int, default=24, help="frames each peer's strength is swept on")
    args = p.parse_args()
    if shutil.which("ffmpeg") is None:
        raise SystemExit("needs ffmpeg (apt-get install ffmpeg)")
    if not os.path.isdir(DATA):
        raise SystemExit(f"no {DATA}: apt-get install opencv-doc")
    print(f"framehost {vs.core.num_threads} threads; ffmpeg with its default threads; same machine, same run")
    summary = []
    with tempfile.TemporaryDirectory(prefix="denoise-bench-") as folder:
        for name in args.clips.split(","):
            clean, w, h = decode(os.path.join(DATA, CLIPS[name]), args.frames)
            for sigma in (int(s) for s in args.sigmas.split(",")):
                rows = bench_clip(name, clean, w, h, sigma, folder, args)
                ours = max(rows[1][1], rows[2][1])
                peer = max(rows[3:], key=lambda r: r[1])
                estimate = float(rows[1][3].split()[1])
                summary.append((name, sigma, ours, peer, estimate))
    print("\nsummary: best of ours against the best peer; the estimate against the true sigma")
    for name, sigma, ours, peer, estimate in summary:
        print(f"  {name:9s} sigma {sigma:2d}: ours {ours:6.2f} dB, {peer[0]:10s} {peer[1]:6.2f} dB, "
              f"margin {ours - peer[1]:+5.2f} dB (aim +1.00); estimate {estimate:5.2f} "
              f"({100 * (estimate - sigma) / sigma:+5.1f} %, aim within 15 %)")


if __name__ == "__main__":
    main()
