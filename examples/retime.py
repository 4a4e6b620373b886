"""Frame-rate conversion by motion interpolation: new frames between the
source frames, built block by block from both neighbours moved along their
vectors.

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
# blocks that overlap by 8 (use 8x8 with overlap 4 below about 720 lines).
sup = core.trvf.Super(work, pel=2)
backward = core.trvf.Analyze(sup, isb=True, blksize=16, overlap=8)
forward = core.trvf.Analyze(sup, isb=False, blksize=16, overlap=8)

# mode picks how the two moved pictures make one:
#   0  their average;
#   3  (the default) the average, falling back toward the other picture
#      where blocks occlude each other (ml scales that occlusion mask);
#   6  the same with a mask from how badly blocks matched;
#   1, 2  medians with the unmoved pictures, safer on erratic motion.
# Where the vectors are unusable (a scene change: more than thscd2/256 of
# the blocks match worse than thscd1), the frame is a cross-fade of its two
# neighbours, or with blend=False a repeat of the earlier one.
retimed = core.trvf.BlockFPS(work, sup, backward, forward, num=num, den=den, mode=3)

out = core.resize.Bicubic(retimed, format=clip.format, dither_type="error_diffusion")
out.set_output()
