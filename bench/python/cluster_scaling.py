"""What rendering on a local Dask cluster costs: the demo's denoise graph and
a retiming graph at 720p as one `framehost run` process with all cores (the
peer, same run) against `--cluster local:N` for several N sharing the same
cores.  Every run must give the same bytes; each prints wall frames per
second and the CPU seconds of the whole process tree per frame, and the
median ratios to a one-process run made just before each cluster run.  Also
prints the bytes of a segment raw and encoded.  Never fails a build.

    /usr/bin/python3 bench/python/cluster_scaling.py [--build build] [--workers 1,2,3,5]
        [--graphs denoise,retime] [--frames 120,600] [--size 1280x720] [--repeat 2]

Needs ffmpeg and ffms2 (apt-get install ffmpeg libffms2-5) and Dask's
distributed (python3-distributed).  On a shared machine compare the CPU
ratios: the wall times move with the other load.
"""

import argparse
import hashlib
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

SCRIPT = """
import framehost as vs
from framehost import demo_graph

core = vs.core
source = core.ffms2.Source(args["input"])[:int(args["frames"])]
floated = core.std.Expr(source, expr="x 255 /", format=vs.YUV420PS)
if args["graph"] == "denoise":
    processed = demo_graph.process(floated)
else:
    sup = core.trvf.Super(floated, pel=2)
    backward = core.trvf.Analyze(sup, isb=True, blksize=16, overlap=8)
    forward = core.trvf.Analyze(sup, isb=False, blksize=16, overlap=8)
    processed = core.trvf.BlockFPS(floated, sup, backward, forward, num=2 * source.fps_num, den=source.fps_den)
core.std.Expr(processed, expr="x 255 *", format=vs.YUV420P8).set_output()
"""
GRAPHS = {
    "denoise": "denoise (Super pel 2, Analyze radius 2 overlap 4, Degrain)",
    "retime": "retime to twice the rate (Super pel 2, Analyze both ways 16x16 overlap 8, BlockFPS)",
}


def run(command):
    """(wall seconds, CPU seconds of the process and everything it waited for, exit status)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - began
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if status.returncode != 0:
        sys.stderr.write(status.stderr.decode(errors="replace"))
    return wall, cpu, status.returncode


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def measure(framehost, folder, source, graph, frames, frame_bytes, worker_counts, size, repeat):
    script = os.path.join(folder, "script.py")
    with open(script, "w") as f:
        f.write(SCRIPT)
    options = ["-q", "-a", f"input={source}", "-a", f"graph={graph}", "-a", f"frames={frames}"]
    outputs = frames * (2 if graph == "retime" else 1)
    print(f"{GRAPHS[graph]}: {frames} frames of {size} YUV420P8 in, {outputs} out; {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    reference = os.path.join(folder, "one.raw")
    one = [framehost, "run", script, reference] + options
    wall1, cpu1, status = run(one)
    if status != 0:
        return
    expected = digest(reference)
    print(f"  {'one process, all cores':24s} {outputs / wall1:7.2f} fps  {cpu1 / outputs:6.3f} CPU s/frame")
    for count in worker_counts:
        # Each cluster run is paired with a one-process run just before it, so
        # the ratios hold while the machine's other load drifts.
        out = os.path.join(folder, f"cluster{count}.raw")
        walls, cpus, same = [], [], True
        for _ in range(repeat):
            wall1, cpu1, _ = run(one)
            wall, cpu, status = run([framehost, "run", script, out, "--cluster", f"local:{count}"] + options)
            same = same and status == 0 and digest(out) == expected
            walls.append(wall / wall1)
            cpus.append(cpu / cpu1)
        print(f"  {f'local:{count}':24s} {outputs / wall:7.2f} fps  {cpu / outputs:6.3f} CPU s/frame   "
              f"wall x{statistics.median(walls):.3f}  CPU x{statistics.median(cpus):.3f} (median of {repeat} pairs)  "
              f"{'same bytes' if same else 'DIFFERENT BYTES'}")
        if os.path.exists(out):
            os.unlink(out)
    os.unlink(reference)
    segment = 48
    workers = max(worker_counts)
    for name, encoder in [("FFV1", "-c:v ffv1"), ("x264 crf 18", "-c:v libx264 -preset medium -crf 18")]:
        encoded = os.path.join(folder, "encoded.mkv")
        wall, cpu, status = run([framehost, "run", script, encoded] + options +
                                ["--cluster", f"local:{workers}", "--segment", str(segment), "--encode", encoder])
        if status == 0:
            per_frame = os.path.getsize(encoded) / outputs
            print(f"  a {segment}-frame segment: raw {segment * frame_bytes / 1e6:.1f} MB, {name} "
                  f"{segment * per_frame / 1e6:.2f} MB ({frame_bytes / per_frame:.1f}x smaller); "
                  f"local:{workers} --encode: {outputs / wall:.2f} fps")
            os.unlink(encoded)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--frames", default="120,600", help="source frames for each graph")
    p.add_argument("--workers", default="1,2,3,5")
    p.add_argument("--size", default="1280x720")
    p.add_argument("--graphs", default="denoise,retime")
    p.add_argument("--repeat", type=int, default=2, help="pairs of runs per worker count")
    a = p.parse_args()
    framehost = os.path.join(os.path.abspath(a.build), "bin", "framehost")
    width, height = (int(v) for v in a.size.split("x"))
    graphs = a.graphs.split(",")
    frames = [int(v) for v in a.frames.split(",")]
    frames += frames[-1:] * (len(graphs) - len(frames))
    with tempfile.TemporaryDirectory(prefix="cluster-bench-") as folder:
        source = os.path.join(folder, "noisy.mkv")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={a.size}:rate=25",
                        "-frames:v", str(max(frames)), "-vf", "format=yuv420p,noise=alls=18:allf=t", "-c:v", "ffv1",
                        source], check=True)
        # Index the source once, outside the timings.
        indexing = os.path.join(folder, "index.py")
        with open(indexing, "w") as f:
            f.write('import framehost as vs\nvs.core.ffms2.Source(args["input"]).set_output()\n')
        subprocess.run([framehost, "info", indexing, "-a", f"input={source}"], check=True, stdout=subprocess.DEVNULL)
        for graph, count in zip(graphs, frames):
            measure(framehost, folder, source, graph, count, width * height * 3 // 2,
                    [int(v) for v in a.workers.split(",")], a.size, a.repeat)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
