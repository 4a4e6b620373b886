# Motion-compensated temporal denoising.
#
# Run it with the framehost command, which writes the script's output to a
# Y4M file:
#
#     framehost run --y4m examples/denoise.py denoised.y4m -a input=video.mkv
#
# -a input=... names the video (anything ffms2 opens: mp4, mkv, avi, ...);
# without it, OpenCV's sample clip is used (apt-get install opencv-doc).
# The toolkit works on 32-bit float samples, so the clip is converted to
# float on the way in and back to its own bit depth on the way out.
import framehost as vs

core = vs.core
args = globals().get("args", {})  # the -a key=value pairs of `framehost run`

SOURCE = args.get("input", "/usr/share/doc/opencv-doc/examples/data/vtest.avi")

# How strong the denoising is.  thsad is the SAD per 8x8 block (on the
# 0-255 sample scale) at which a matched block stops counting: raise it for
# noisier sources, lower it when fine detail or small motion gets smeared.
# Measured on vtest.avi with Gaussian noise added (luma PSNR against the
# clean frames, radius 2): noise sigma 5 (on the 0-255 scale): 34.2 dB noisy,
# 39.3 dB with thsad 400; sigma 10: 28.2 dB noisy, 33.8 dB with thsad 800 and
# thscd1 3200 (the defaults, thsad and thscd1 400, leave it unchanged);
# sigma 20: 22.2 dB noisy, 28.0 dB with thsad 1600 and thscd1 6400.
THSAD = 800
# A frame where more than thscd2/256 of the blocks match worse than thscd1
# counts as a scene change and is not averaged with its neighbours.  Keep
# thscd1 well above THSAD, or noisy frames all look like scene changes.
THSCD1 = 4 * THSAD
# How many frames on each side take part (1 to about 3).  More frames
# remove more noise and cost more time.
RADIUS = 2

clip = core.ffms2.Source(SOURCE)
bits = clip.format.bits_per_sample
peak = (1 << bits) - 1

# Integer samples 0..peak become floats 0..1; chroma keeps its offset.
float_format = core.query_video_format(clip.format.color_family, vs.FLOAT, 32,
                                       clip.format.subsampling_w, clip.format.subsampling_h)
clip_f = core.std.Expr(clip, expr=f"x {peak} /", format=float_format.id)

# The pyramid of half-, quarter- and sub-pixel planes the search and the
# compensation read from.  pel=2 searches to half a pixel.
sup = core.trvf.Super(clip_f, pel=2)

# Vectors to the RADIUS frames before and after every frame, on 8x8 blocks
# that overlap by 4 pixels (overlap hides block edges in the result).
vectors = core.trvf.Analyze(sup, radius=RADIUS, blksize=8, overlap=4)

# The weighted average of every block with its matches in the neighbouring
# frames.  limit (optional) caps how far any sample may move, as a share of
# the 0..1 range, e.g. limit=[0.05].
denoised = core.trvf.Degrain(clip_f, sup, vectors, thsad=[THSAD], thscd1=THSCD1)

# Back to the source's bit depth.
out = core.std.Expr(denoised, expr=f"x {peak} *", format=clip.format.id)
out.set_output()
