"""The demo's processing graph: float clip in, denoised float clip out.

Motion-compensated temporal denoising.  Super builds the sub-pixel pyramid
of every frame; Analyze finds, for 8x8 blocks overlapping by 4 pixels, the
vectors to the two frames before and the two after; Degrain replaces every
block by the average of itself and its matches in those frames, each
weighted by how well it matches, so noise that changes from frame to frame
goes while moving detail stays sharp.
"""

# SAD per 8x8 block (on the 0-255 sample scale) at which a match stops
# counting.  Matching blocks of the demo's noisy sample differ by about 500;
# lower it for clean sources, raise it for heavier grain.
THSAD = 1200
# A frame with too many blocks worse than this counts as a scene change and
# is left alone; it must stay well above THSAD for noisy sources.
THSCD1 = 4 * THSAD
# Frames on each side that take part.
RADIUS = 2


def process(clip):
    """The denoised clip, of the same format, size and length."""
    core = clip.core
    sup = core.trvf.Super(clip, pel=2)
    vectors = core.trvf.Analyze(sup, radius=RADIUS, overlap=4)
    return core.trvf.Degrain(clip, sup, vectors, thsad=[THSAD], thscd1=THSCD1)
