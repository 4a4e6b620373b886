"""`framehost demo`: decode a clip, convert it to float, process it, convert
back, and write out.y4m and a side-by-side PNG (original | processed, and
the clean picture when the demo made its own noisy sample)."""

import math
import os
import shutil
import subprocess
import sys
import tempfile

import framehost as vs
from . import demo_graph
from .terminal import Progress, describe
from .png import write_rgb_frame

SAMPLE_SECONDS = 2


def make_sample(folder):
    """(noisy, clean) test clips (lossless FFV1) made with ffmpeg: the same
    picture with and without visible noise that changes every frame."""
    if shutil.which("ffmpeg") is None:
        raise vs.Error("the demo needs ffmpeg to make its sample clip (Debian package ffmpeg), or a video file")
    paths = os.path.join(folder, "sample.mkv"), os.path.join(folder, "clean.mkv")
    for path, noise in zip(paths, (",noise=alls=18:allf=t", "")):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                        "-t", str(SAMPLE_SECONDS), "-vf", "format=yuv420p" + noise, "-pix_fmt", "yuv420p",
                        "-c:v", "ffv1", path], check=True)
    return paths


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


def floated_clip(core, source):
    matrix = matrix_of(source) if source.format.color_family != vs.GRAY else None
    colour = {"matrix_in": matrix} if source.format.color_family == vs.YUV else {}
    to_float = {"matrix": "709"} if source.format.color_family == vs.RGB else {}
    return core.resize.Bicubic(source, format=float_format(core, source.format), **colour, **to_float)


def build(core, source):
    """(float clip, processed float clip, processed clip in the output format)."""
    floated = floated_clip(core, source)
    processed = demo_graph.process(floated)
    out_fmt = y4m_format(core, source.format)
    back = core.resize.Bicubic(processed, format=out_fmt, dither_type="error_diffusion",
                               **({"matrix": "709"} if source.format.color_family == vs.RGB else {}))
    return floated, processed, back


def side_by_side(core, source, result, n, clean=None, labels=None):
    """One RGB24 frame: frame n of the source on the left, of the result to its
    right, and of the clean picture (when given) on the far right, each
    labelled (by default "noisy", "denoised", "clean" with a clean picture,
    else "original", "processed")."""
    def in_result_format(clip):
        frame = clip[n]
        if frame.format == result.format:
            return frame
        return core.resize.Bicubic(frame, format=result.format, matrix_in=matrix_of(clip) if
                                   clip.format.color_family == vs.YUV else None,
                                   matrix="709" if clip.format.color_family == vs.RGB else None)
    panels = [in_result_format(source), result[n]] + ([in_result_format(clean)] if clean is not None else [])
    if labels is None:
        labels = ("noisy", "denoised", "clean") if clean is not None else ("original", "processed")
    return labelled_panels(core, zip(panels, labels))


def labelled_panels(core, panels):
    """(one-frame clip, label) pairs side by side as one RGB24 frame, each
    panel named at its top centre by glyphon."""
    named = []
    for clip, label in panels:
        matrix = {"matrix_in": matrix_of(clip)} if clip.format.color_family == vs.YUV else {}
        named.append(core.glyphon.Text(core.resize.Bicubic(clip, format=vs.RGB24, **matrix), text=label,
                                         alignment=8))
    return core.std.StackHorizontal(named).get_frame(0)


def luma_psnr(core, a, b):
    """PSNR in dB of the first plane of float clip a against float clip b (samples 0...1)."""
    squared = core.std.PlaneStats(core.std.Expr([a, b], expr=["x y - x y - *"]))
    mse = sum(squared.get_frame(n).props["PlaneStatsAverage"] for n in range(squared.num_frames)) / squared.num_frames
    return float("inf") if mse == 0 else 10 * math.log10(1 / mse)


def run(a):
    out_dir = os.path.abspath(a.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    core = vs.core
    with tempfile.TemporaryDirectory(prefix="framehost-demo-") as work:
        video, clean_video = (os.path.abspath(a.video), None) if a.video else make_sample(work)
        source = open_video(core, video, work)
        clean = None
        if clean_video:
            os.makedirs(os.path.join(work, "clean"))
            clean = open_video(core, clean_video, os.path.join(work, "clean"))
        if a.frames is not None:
            if a.frames < 1:
                raise vs.Error("--frames must be 1 or more")
            source = source[:min(a.frames, source.num_frames)]
            clean = clean[:source.num_frames] if clean is not None else None
        print(f"input:  {video if a.video else 'generated sample (testsrc2 with noise)'}")
        print(f"        {describe(source)}")
        floated, processed, result = build(core, source)

        y4m_path = os.path.join(out_dir, "out.y4m")
        with open(y4m_path, "wb") as f:
            result.output(f, y4m=True, progress_update=Progress())
        png_path = os.path.join(out_dir, "out.png")
        n = source.num_frames // 2
        write_rgb_frame(png_path, side_by_side(core, source, result, n, clean))
        if clean is not None:
            reference = floated_clip(core, clean)
            before, after = luma_psnr(core, floated, reference), luma_psnr(core, processed, reference)
    print(f"wrote   {y4m_path} ({describe(result)})")
    if clean is None:
        print(f"wrote   {png_path} (frame {n}: original on the left, processed on the right)")
    else:
        print(f"wrote   {png_path} (frame {n}: noisy, denoised, clean)")
        print(f"PSNR    (luma, against the clean picture) noisy {before:.2f} dB, denoised {after:.2f} dB, "
              f"gain {after - before:.2f} dB")
    sys.stdout.flush()
    return 0
