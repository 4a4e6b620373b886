"""How fast `framehost run` writes a decoded video as Y4M, next to ffmpeg
decoding the same file to Y4M, in one run: to a file and to a pipe read
by a consumer that discards it.  The commands take turns (ours, theirs,
ours, ...); the medians of the wall time, of the processor time (user +
system, less disturbed by a busy machine) and of the time ratio are
printed.  Never fails a build.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/run_vs_ffmpeg.py [VIDEO] [--runs N] [--cache MB]

--cache sets the script's core.max_cache_size, to see what the frame
cache's first filling (fresh pages for every frame it keeps) costs.

VIDEO defaults to opencv-doc's vtest.avi (768x576, 795 frames; `apt-get
install opencv-doc`).  The source is core.ffms2.Source; its index is made
once before the timing.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_VIDEO = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"
SCRIPT = 'import framehost as vs\n{cache}vs.core.ffms2.Source(args["input"]).set_output()\n'


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(run):
    """(wall seconds, processor seconds of the command) of run()."""
    begin, cpu = time.perf_counter(), children_cpu()
    run()
    return time.perf_counter() - begin, children_cpu() - cpu


def to_file(command):
    return timed(lambda: subprocess.run(command, stderr=subprocess.DEVNULL, check=True))


def piped(command):
    """command's standard output drained by a reader that discards it, as
    an encoder at the other end of a pipe would take it."""
    def run():
        producer = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        while producer.stdout.read1(1 << 20):
            pass
        if producer.wait() != 0:
            raise SystemExit(f"failed: {' '.join(command)}")
    return timed(run)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("video", nargs="?", default=DEFAULT_VIDEO)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--cache", type=int, default=None, metavar="MB")
    a = p.parse_args()
    if not os.path.exists(a.video):
        raise SystemExit(f"{a.video} is missing: apt-get install opencv-doc, or name a video")
    framehost = [sys.executable, "-m", "framehost"]
    with tempfile.TemporaryDirectory(prefix="framehost-run-bench-") as folder:
        script = os.path.join(folder, "source.py")
        with open(script, "w") as f:
            f.write(SCRIPT.format(cache="" if a.cache is None else f"vs.core.max_cache_size = {a.cache}\n"))
        env_arg = ["-a", f"input={a.video}"]
        info = subprocess.run([*framehost, "info", script, *env_arg], capture_output=True, text=True, check=True)
        print(f"{a.video}: {info.stdout.strip()}")
        out = os.path.join(folder, "out.y4m")
        ffmpeg = ["ffmpeg", "-v", "error", "-nostdin", "-i", a.video, "-f", "yuv4mpegpipe"]
        cases = [
            ("to a file", lambda: to_file([*framehost, "run", "-q", script, out, *env_arg]),
             lambda: to_file([*ffmpeg, "-y", out])),
            ("to a pipe", lambda: piped([*framehost, "run", "-q", script, "-", *env_arg]),
             lambda: piped([*ffmpeg, "-"])),
        ]
        frames = int(info.stdout.split(" frames")[0].rsplit(" ", 1)[1])
        print(f"{a.runs} runs each, taking turns; medians")
        for name, ours, theirs in cases:
            ours(), theirs()  # warm the caches
            pairs = [(ours(), theirs()) for _ in range(a.runs)]
            t_ours, t_theirs = (statistics.median(p[i][0] for p in pairs) for i in (0, 1))
            cpu_ours, cpu_theirs = (statistics.median(p[i][1] for p in pairs) for i in (0, 1))
            ratio = statistics.median(o[0] / t[0] for o, t in pairs)
            print(f"  {name}: framehost run {frames / t_ours:6.1f} fps ({t_ours:.2f} s, {cpu_ours:.2f} s processor), "
                  f"ffmpeg -f yuv4mpegpipe {frames / t_theirs:6.1f} fps ({t_theirs:.2f} s, {cpu_theirs:.2f} s "
                  f"processor); time ratio framehost/ffmpeg {ratio:.2f}")


if __name__ == "__main__":
    main()
