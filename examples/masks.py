"""Where a video moves, and where motion compensation will fail: motion, SAD
and occlusion masks from block vectors, shown beside the picture.

    framehost run examples/masks.py masks.y4m -a input=video.mkv

Without -a input=..., OpenCV's sample clip is used (apt-get install opencv-doc).
The output is one gray picture of four quarters:

    picture          | vector length (kind 0)
    SAD (kind 1)     | occlusion (kind 2)

White is 1.0.  To use a mask rather than look at it, take the Mask clip as it
is (same format as the picture) and give it to std.MaskedMerge, e.g. to keep
a filtered picture only where nothing moves:

    still = core.std.MaskedMerge(filtered, work, motion)
"""

import framehost as vs

core = vs.core
args = globals().get("args", {})  # the -a key=value pairs of `framehost run`

clip = core.ffms2.Source(args.get("input", "/usr/share/doc/opencv-doc/examples/data/vtest.avi"))
work = core.resize.Bicubic(clip, format=vs.YUV420PS)

# Vectors from every frame to the frame before it, searched to half a pixel
# on 16x16 blocks that overlap by 8 (smoother masks than 8x8).
sup = core.trvf.Super(work, pel=2)
vectors = core.trvf.Analyze(sup, isb=False, blksize=16, overlap=8)

# ml is each kind's scale:
#   kind 0: motion of ml pixels gives 1.0 (gamma < 1 lifts small motion);
#   kind 1: a block SAD (per 8x8, 0-255 scale) of about 16·ml gives 1.0;
#   kind 2: neighbouring blocks whose vectors differ by step·ml/80 pixels
#           give 1.0 (step = block size − overlap, 8 here: ml/10 pixels).
# At a scene change every sample is ysc.
motion = core.trvf.Mask(work, vectors, kind=0, ml=8, gamma=0.5)
sad = core.trvf.Mask(work, vectors, kind=1, ml=60)
occlusion = core.trvf.Mask(work, vectors, kind=2, ml=40)
# kinds 3 and 4 give the horizontal and vertical components (0.5 for none),
# kind 5 both of them in the chroma planes of the picture itself.


def view(c):
    """Luma only, limited to 0..1."""
    luma = core.std.ShufflePlanes(c, planes=[0], colorfamily=vs.GRAY)
    return core.std.Expr(luma, expr="x 0 max 1 min")


top = core.std.StackHorizontal([view(work), view(motion)])
bottom = core.std.StackHorizontal([view(sad), view(occlusion)])
out = core.resize.Point(core.std.StackVertical([top, bottom]), format=vs.GRAY8, range_s="full")
out.set_output()
