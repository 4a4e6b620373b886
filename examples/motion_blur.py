# Motion blur along the motion of every pixel.
#
# Run it with the framehost command, which writes the script's output to a
# Y4M file:
#
#     framehost run --y4m examples/motion_blur.py blurred.y4m -a input=video.mkv
#
# -a input=... names the video (anything ffms2 opens: mp4, mkv, avi, ...);
# without it, OpenCV's sample clip is used (apt-get install opencv-doc).
# The toolkit works on 32-bit float samples, so the clip is converted to
# float on the way in and back to its own bit depth on the way out.
import framehost as vs

core = vs.core
args = globals().get("args", {})  # the -a key=value pairs of `framehost run`

SOURCE = args.get("input", "/usr/share/doc/opencv-doc/examples/data/vtest.avi")

# How long the streaks are, in percent of the motion between two frames:
# 100 smears each pixel over half the way to the previous frame and half the
# way to the next one (a 180-degree shutter); 200 over the whole way.
BLUR = 100
# Distance between the samples along a streak, in sub-pixels (pel=2: half
# pixels).  1 is smoothest; 2 or 3 is faster on fast motion.
PREC = 1

clip = core.ffms2.Source(SOURCE)
bits = clip.format.bits_per_sample
peak = (1 << bits) - 1

# Integer samples 0..peak become floats 0..1.
float_format = core.query_video_format(clip.format.color_family, vs.FLOAT, 32,
                                       clip.format.subsampling_w, clip.format.subsampling_h)
clip_f = core.std.Expr(clip, expr=f"x {peak} /", format=float_format.id)

# The pyramid the search reads, and the vectors from every frame to the next
# (mvbw) and to the previous one (mvfw).
sup = core.trvf.Super(clip_f, pel=2)
mvbw = core.trvf.Analyze(sup, isb=True, blksize=8, overlap=4)
mvfw = core.trvf.Analyze(sup, isb=False, blksize=8, overlap=4)

# The first and last frame and frames at a scene change pass unchanged.
blurred = core.trvf.FlowBlur(clip_f, sup, mvbw, mvfw, blur=BLUR, prec=PREC)

# Back to the source's bit depth.
out = core.std.Expr(blurred, expr=f"x {peak} *", format=clip.format.id)
out.set_output()
