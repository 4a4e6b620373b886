"""`framehost demo`: decode a clip, convert it to float, process it, convert
back, and write out.y4m and a side-by-side PNG (original | processed)."""

import os
import shutil
import subprocess
import sys
import tempfile

import framehost as vs
from . import demo_graph
from .cli import Progress, describe
from .png import write_rgb_frame

SAMPLE_SECONDS = 2


def make_sample(folder):
    """A noisy test clip (lossless FFV1) made with ffmpeg."""
    if shutil.which("ffmpeg") is None:
        raise vs.Error("the demo needs ffmpeg to make its sample clip (Debian package ffmpeg), or a video file")
    path = os.path.join(folder, "sample.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                    "-t", str(SAMPLE_SECONDS), "-vf", "noise=alls=18:allf=t", "-pix_fmt", "yuv420p",
                    "-c:v", "ffv1", path], check=True)
    return path


def open_video(core, path, index_folder):
    if "ffms2" not in dir(core):
        raise vs.Error("the demo reads video through ffms2 (Debian package libffms2-5), which is not loaded")
    if not os.path.exists(path):
        raise vs.Error(f"no such file: {path}")
    return core.ffms2.Source(path, cachefile=os.path.join(index_folder, "source.ffindex"))


def matrix_of(clip):
    """The matrix name frames of this clip were made with (a guess by size when untold)."""
    codes = {1: "709", 5: "470bg", 6: "170m", 9: "2020ncl"}
    code = clip.get_frame(0).props.get("_Matrix", 2)
    return codes.get(code, "709" if clip.height > 576 else "170m")


def float_format(core, fmt):
    if fmt.color_family == vs.RGB:
        return core.query_video_format(vs.YUV, vs.FLOAT, 32, 0, 0)
    return core.query_video_format(fmt.color_family, vs.FLOAT, 32, fmt.subsampling_w, fmt.subsampling_h)


def y4m_format(core, fmt):
    """The source format when Y4M can carry it, else YUV420P8."""
    if fmt.color_family in (vs.YUV, vs.GRAY) and fmt.sample_type == vs.INTEGER:
        return fmt
    return core.get_video_format(vs.YUV420P8)


def build(core, source):
    """(float clip, processed float clip, processed clip in the output format)."""
    matrix = matrix_of(source) if source.format.color_family != vs.GRAY else None
    colour = {"matrix_in": matrix} if source.format.color_family == vs.YUV else {}
    to_float = {"matrix": "709"} if source.format.color_family == vs.RGB else {}
    floated = core.resize.Bicubic(source, format=float_format(core, source.format), **colour, **to_float)
    processed = demo_graph.process(floated)
    out_fmt = y4m_format(core, source.format)
    back = core.resize.Bicubic(processed, format=out_fmt, dither_type="error_diffusion",
                               **({"matrix": "709"} if source.format.color_family == vs.RGB else {}))
    return floated, processed, back


def side_by_side(core, source, result, n):
    """One RGB24 frame: frame n of the source on the left, of the result on the right."""
    left, right = source[n], result[n]
    if left.format != right.format:
        left = core.resize.Bicubic(left, format=right.format, matrix_in=matrix_of(source) if
                                   source.format.color_family == vs.YUV else None,
                                   matrix="709" if source.format.color_family == vs.RGB else None)
    pair = core.std.StackHorizontal([left, right])
    if pair.format.color_family == vs.RGB:
        rgb = core.resize.Bicubic(pair, format=vs.RGB24)
    else:
        rgb = core.resize.Bicubic(pair, format=vs.RGB24, matrix_in=matrix_of(source)
                                  if pair.format.color_family == vs.YUV else None)
    return rgb.get_frame(0)


def run(a):
    out_dir = os.path.abspath(a.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    core = vs.core
    with tempfile.TemporaryDirectory(prefix="framehost-demo-") as work:
        video = os.path.abspath(a.video) if a.video else make_sample(work)
        source = open_video(core, video, work)
        if a.frames is not None:
            if a.frames < 1:
                raise vs.Error("--frames must be 1 or more")
            source = source[:min(a.frames, source.num_frames)]
        print(f"input:  {video if a.video else 'generated sample (testsrc2 with noise)'}")
        print(f"        {describe(source)}")
        _, _, result = build(core, source)

        y4m_path = os.path.join(out_dir, "out.y4m")
        with open(y4m_path, "wb") as f:
            result.output(f, y4m=True, progress_update=Progress())
        png_path = os.path.join(out_dir, "out.png")
        n = source.num_frames // 2
        write_rgb_frame(png_path, side_by_side(core, source, result, n))
    print(f"wrote   {y4m_path} ({describe(result)})")
    print(f"wrote   {png_path} (frame {n}: original on the left, processed on the right)")
    sys.stdout.flush()
    return 0
