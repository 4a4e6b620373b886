"""Frame hashes and speed of every plugin's filters on real footage, run
twice: with the fastest kernels and with FH_SCALAR_KERNELS=1.  The hashes
must agree between the two runs and stay unchanged from commit to commit
(a change of any output shows as a changed hash); ffmpeg decoding the same
frames is the same-run peer.  Never fails a build.

    apt-get install opencv-doc   # the clip
    PYTHONPATH=build/python /usr/bin/python3 bench/python/output_hashes.py [FRAMES]
"""

import hashlib
import os
import subprocess
import sys
import time

CLIP = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"
FRAMES = int(sys.argv[-1]) if len(sys.argv) > 1 else 24


def graphs(vs, core):
    src = core.ffms2.Source(CLIP)[:FRAMES]
    flt = core.resize.Point(src, format=vs.YUV420PS)
    sup = core.trvf.Super(flt, pel=2)
    vec = core.trvf.Analyze(sup, radius=2, blksize=8, overlap=4)
    bw = core.trvf.Analyze(sup, isb=1, blksize=8, overlap=4)
    fw = core.trvf.Analyze(sup, isb=0, blksize=8, overlap=4)
    return [
        ("trvf.Super", sup),
        ("trvf.Finest", core.trvf.Finest(sup)),
        ("trvf.Analyze", vec),
        ("trvf.Recalculate", core.trvf.Recalculate(sup, bw, blksize=4, overlap=2)),
        ("trvf.Degrain", core.trvf.Degrain(flt, sup, vec, thsad=[800], thscd1=3200)),
        ("trvf.Compensate", core.trvf.Compensate(flt, sup, vec[::4])),
        ("trvf.Flow", core.trvf.Flow(flt, sup, fw, time=50)),
        ("trvf.FlowBlur", core.trvf.FlowBlur(flt, sup, bw, fw)),
        ("trvf.FlowInter", core.trvf.FlowInter(flt, sup, bw, fw)),
        ("trvf.FlowFPS", core.trvf.FlowFPS(flt, sup, bw, fw, num=20)),
        ("trvf.BlockFPS", core.trvf.BlockFPS(flt, sup, bw, fw, num=20)),
        ("trvf.Mask", core.trvf.Mask(flt, fw, kind=1)),
        ("trvf.SCDetection", core.trvf.SCDetection(flt, fw)),
        ("kerno.Dilate", core.kerno.Dilate(src, size=5, shape=2)),
        ("kerno.Erode", core.kerno.Erode(src, size=4, shape=1)),
        ("dct.Filter", core.dct.Filter(src, factors=[1, 0.9, 0.8, 0.7, 0.5, 0.4, 0.3, 0.2])),
        ("lissar.lissar", core.lissar.lissar(src, threshold=6, radius=2)),
        ("glyphon.Text", core.glyphon.Text(src, text="framehost")),
        ("sp.Replace", core.sp.Replace(src, clips=[src[::-1]], intervals=["[3:7][10:20:3]"])),
    ]


def digest(clip):
    h = hashlib.md5()
    for n in range(clip.num_frames):
        f = clip.get_frame(n)
        for p in range(f.format.num_planes):
            h.update(bytes(memoryview(f[p])))
    return h.hexdigest()


def child():
    import framehost as vs

    for name, clip in graphs(vs, vs.core):
        begin = time.perf_counter()
        value = digest(clip)
        print(f"{name}\t{value}\t{clip.num_frames / (time.perf_counter() - begin):.1f}", flush=True)


def run(scalar):
    env = dict(os.environ)
    if scalar:
        env["FH_SCALAR_KERNELS"] = "1"
    else:
        env.pop("FH_SCALAR_KERNELS", None)
    out = subprocess.run([sys.executable, __file__, "--child", str(FRAMES)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return {line.split("\t")[0]: line.split("\t")[1:] for line in out.splitlines()}


def main():
    if not os.path.exists(CLIP):
        print(f"{CLIP} is missing: apt-get install opencv-doc")
        return
    begin = time.perf_counter()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", CLIP, "-frames:v", str(FRAMES), "-f", "null", "-"], check=True)
    peer = FRAMES / (time.perf_counter() - begin)
    fast, scalar = run(False), run(True)
    print(f"{FRAMES} frames of {os.path.basename(CLIP)}; ffmpeg decodes them at {peer:.1f} fps")
    print(f"{'filter':18} {'md5 of every plane':34} {'fast fps':>9} {'scalar fps':>11}  same")
    for name, (value, fps) in fast.items():
        svalue, sfps = scalar[name]
        print(f"{name:18} {value:34} {float(fps):9.1f} {float(sfps):11.1f}  {'yes' if value == svalue else 'NO'}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        FRAMES = int(sys.argv[2])
        child()
    else:
        main()
