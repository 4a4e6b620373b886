"""Writes the vector-frame seed corpus: real Analyze output on a small
moving picture, over block sizes, overlap, pel, divide and direction.

    PYTHONPATH=build/python /usr/bin/python3 fuzz/make_vector_seeds.py fuzz/corpus/vector_frame
"""

import os
import sys

import numpy as np

import framehost as vs


def moving_clip(core, frames=3, width=64, height=48):
    y, x = np.mgrid[0:height, 0:width]
    planes = []
    for n in range(frames):
        luma = (0.5 + 0.3 * np.sin(0.3 * (x - 2 * n)) * np.cos(0.25 * (y + n))).astype(np.float32)
        chroma = np.full((height // 2, width // 2), 0.5, np.float32)
        planes.append([luma, chroma, chroma.copy()])
    return core.clip_from_arrays(planes, vs.YUV420PS)


def main(folder):
    core = vs.core
    clip = moving_clip(core)
    os.makedirs(folder, exist_ok=True)
    cases = [
        dict(blksize=8), dict(blksize=16, overlap=8), dict(blksize=8, overlap=4, divide=1),
        dict(blksize=16, overlap=4, divide=2), dict(blksize=4), dict(blksize=32, blksizev=16),
        dict(blksize=8, isb=1), dict(blksize=8, chroma=0), dict(blksize=8, dct=5),
    ]
    for pel in (1, 2, 4):
        sup = core.trvf.Super(clip, pel=pel)
        for k, args in enumerate(cases):
            vectors = core.trvf.Analyze(sup, **args)
            frame = vectors.get_frame(1)
            data = np.asarray(frame[0]).tobytes()
            name = f"pel{pel}_" + "_".join(f"{a}{v}" for a, v in args.items())
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
