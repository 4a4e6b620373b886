"""`framehost denoise INPUT OUTPUT`: recipes.denoise on a video file, written
as Y4M (or encoded by ffmpeg when OUTPUT names another container), with a
side-by-side PNG of one frame before and after."""

import os
import shutil
import subprocess
import sys
import tempfile

import framehost as vs
from .terminal import Progress, describe


def add_parser(sub):
    d = sub.add_parser("denoise", help="denoise a video file (noise level estimated unless given)")
    d.add_argument("input", help="a video file ffms2 opens (mp4, mkv, avi, ...)")
    d.add_argument("output", help="OUT.y4m, or any other name ffmpeg encodes to (e.g. out.mkv), - for Y4M on stdout")
    d.add_argument("--sigma", type=float, default=None,
                   help="the noise's deviation on the 0-255 scale (default: estimated from the clip)")
    d.add_argument("--strength", type=float, default=1.0,
                   help="above 1 removes more noise and detail, below 1 keeps more (default 1)")
    d.add_argument("--frames", type=int, default=None, help="only the first N frames")
    d.add_argument("--png", default=None, help="the side-by-side picture (default: OUTPUT with .png; none for -)")
    d.add_argument("--encode", default="-c:v ffv1", metavar="FFMPEG_ARGS",
                   help="ffmpeg's encoding arguments when OUTPUT is not Y4M (default: -c:v ffv1, lossless)")
    d.add_argument("-q", "--quiet", action="store_true", help="no progress line")
    d.set_defaults(func=run)


def _in_y4m_format(core, clip):
    """The clip as recipes.denoise and Y4M both take it (RGB becomes YUV 4:4:4)."""
    from . import demo
    if clip.format.color_family in (vs.YUV, vs.GRAY) and clip.format.sample_type == vs.INTEGER:
        return clip
    if clip.format.color_family == vs.RGB:
        return core.resize.Bicubic(clip, format=core.query_video_format(vs.YUV, vs.INTEGER, 8, 0, 0).id,
                                   matrix="709")
    return core.resize.Bicubic(clip, format=demo.y4m_format(core, clip.format).id)


def _write(clip, output, encode, progress):
    if output == "-":
        clip.output(sys.stdout.buffer, y4m=True, progress_update=progress)
    elif output.endswith(".y4m"):
        with open(output, "wb") as f:
            clip.output(f, y4m=True, progress_update=progress)
    else:
        if shutil.which("ffmpeg") is None:
            raise vs.Error(f"writing {output} needs ffmpeg (Debian package ffmpeg); or name a .y4m file")
        command = ["ffmpeg", "-v", "error", "-y", "-f", "yuv4mpegpipe", "-i", "-", *encode.split(), output]
        with subprocess.Popen(command, stdin=subprocess.PIPE) as encoder:
            try:
                clip.output(encoder.stdin, y4m=True, progress_update=progress)
            finally:
                encoder.stdin.close()
        if encoder.returncode != 0:
            raise vs.Error(f"ffmpeg could not encode {output} (exit status {encoder.returncode})")


def run(a):
    # Loaded by this command only: the others (`run` above all) start without numpy.
    from . import demo, recipes
    from .png import write_rgb_frame
    core = vs.core
    if a.frames is not None and a.frames < 1:
        raise vs.Error("--frames must be 1 or more")
    if a.sigma is not None and not a.sigma >= 0:
        raise vs.Error("--sigma must be 0 or more")
    with tempfile.TemporaryDirectory(prefix="framehost-denoise-") as work:
        source = _in_y4m_format(core, demo.open_video(core, os.path.abspath(a.input), work))
        if a.frames is not None:
            source = source[:min(a.frames, source.num_frames)]
        sigma = a.sigma if a.sigma is not None else recipes.estimate_sigma(source)
        result = recipes.denoise(source, sigma=sigma, strength=a.strength)
        say = (lambda text: None) if a.output == "-" else print
        say(f"input:  {a.input}, {describe(source)}")
        say(f"noise:  sigma {sigma:.2f} ({'given' if a.sigma is not None else 'estimated'}), "
            f"strength {a.strength:g}")
        _write(result, a.output, a.encode, None if a.quiet else Progress())
        say(f"wrote   {a.output}")
        png = a.png if a.png is not None else (None if a.output == "-" else os.path.splitext(a.output)[0] + ".png")
        if png:
            n = source.num_frames // 2
            write_rgb_frame(png, demo.side_by_side(core, source, result, n, labels=("original", "denoised")))
            say(f"wrote   {png} (frame {n}: original on the left, denoised on the right)")
    return 0
