"""A first framehost script: open a video, work on it in 32-bit float, and
hand the result back in the source's format.

    framehost run examples/first_script.py out.y4m -a input=video.mkv
    framehost info examples/first_script.py -a input=video.mkv

Without -a input=..., a generated test pattern is used instead.
"""

import framehost as vs

core = vs.core
args = globals().get("args", {})  # the -a key=value pairs of `framehost run`

if "input" in args:
    clip = core.ffms2.Source(args["input"])
else:
    clip = core.std.BlankClip(width=640, height=360, format=vs.YUV420P8, length=60, fpsnum=30, fpsden=1,
                              color=[120, 90, 160])

# 8-bit video to float: the motion toolkit and most exact filters work on floats.
work = core.resize.Bicubic(clip, format=vs.YUV420PS)

# A small graph: blend every frame with its neighbours (a temporal soften).
previous = work[0] + work[:-1]
following = work[1:] + work[-1]
work = core.std.Expr([work, previous, following], expr=["x 2 * y + z + 4 /"])

# Back to the source format, with dithering hiding the rounding.
out = core.resize.Bicubic(work, format=clip.format, dither_type="error_diffusion")
out.set_output()
