"""Frame-rate conversion by motion interpolation: new frames between the
source frames, made from both neighbours moved along a vector for every
pixel.  The graph of `framehost demo --retime`.

    framehost run --y4m examples/retime.py out.y4m -a input=video.mkv -a fps=60000/1001

Without -a input=..., OpenCV's sample clip is used (apt-get install opencv-doc).
Without -a fps=..., the rate is doubled.  Output frames that fall on a
source frame are that frame, unchanged.
"""

import framehost as vs

core = vs.core
args = globals().get("args", {})  # the -a key=value pairs of `framehost run`

clip = core.ffms2.Source(args.get("input", "/usr/share/doc/opencv-doc/examples/data/vtest.avi"))
# num/den of the new rate; 0 doubles the source's.
num, _, den = args.get("fps", "0/1").partition("/")
num, den = int(num), int(den or 1)

work = core.resize.Bicubic(clip, format=vs.YUV420PS)

# Vectors both ways between neighbouring frames, to half a pixel, on 16x16
# blocks that overlap by 8: on real footage larger overlapping blocks give
# smoother, truer motion than the 8x8 default.
sup = core.trvf.Super(work, pel=2)
backward = core.trvf.Analyze(sup, isb=True, blksize=16, overlap=8)
forward = core.trvf.Analyze(sup, isb=False, blksize=16, overlap=8)

# FlowFPS enlarges the block vectors to one vector per pixel and moves both
# neighbours part of the way along them.  mask picks how the two moved
# pictures make one:
#   0  their average, weighted by the time position;
#   1  the same, falling back to the unmoved pictures where content is being
#      covered or uncovered (ml scales that occlusion mask: larger, weaker);
#   2  (the default) where the vectors one frame further are usable too, the
#      median of both moved pictures and a third prediction from them, which
#      suppresses the tearing of wrong vectors.
# Where the vectors are unusable (a scene change: more than thscd2/256 of
# the blocks match worse than thscd1), the frame is a cross-fade of its two
# neighbours, or with blend=False a repeat of the earlier one.
# For a block-based alternative, trvf.BlockFPS takes the same clips.
retimed = core.trvf.FlowFPS(work, sup, backward, forward, num=num, den=den, mask=2)

out = core.resize.Bicubic(retimed, format=clip.format, dither_type="error_diffusion")
out.set_output()
