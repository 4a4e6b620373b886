"""The retiming demo's graph: float clip in, the same clip at twice its
frame rate out.

Super builds the sub-pixel pyramid of every frame; Analyze finds the
vectors of every block toward the next frame (backward) and toward the
previous one (forward); FlowFPS turns them into a vector for every pixel
and makes each new frame from both neighbours moved half-way along them,
trusting each side less where the vectors say content is being covered or
uncovered.  Frames on source positions are the source frames themselves.
"""

# The toolkit's own defaults: 8x8 blocks, no overlap, half-pixel search.
DEFAULTS = {}
# Larger, overlapping blocks give smoother, truer fields on real footage
# (see bench/python/retime_quality.py).
RECOMMENDED = {"blksize": 16, "overlap": 8}


def double_rate(clip, blksize=None, overlap=None, pel=2, mask=None, ml=None):
    """clip at twice its frame rate; arguments left at None keep the
    functions' own defaults."""
    core = clip.core
    search = {k: v for k, v in (("blksize", blksize), ("overlap", overlap)) if v is not None}
    interpolation = {k: v for k, v in (("mask", mask), ("ml", ml)) if v is not None}
    sup = core.trvf.Super(clip, pel=pel)
    backward = core.trvf.Analyze(sup, isb=True, **search)
    forward = core.trvf.Analyze(sup, isb=False, **search)
    return core.trvf.FlowFPS(clip, sup, backward, forward, num=2 * clip.fps_num, den=clip.fps_den,
                             **interpolation)
