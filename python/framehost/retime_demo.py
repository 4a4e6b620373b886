"""`framehost demo --retime`: double the frame rate of a clip with FlowFPS
and write retimed.y4m and a PNG of one new frame: the plain blend of its two
neighbours beside FlowFPS's frame (and the true frame, for the generated
sample, which is rendered at twice the rate with every second frame
dropped to make the input)."""

import os
import shutil
import subprocess
import sys
import tempfile

import framehost as vs
from . import retime_graph
from .demo import floated_clip, labelled_panels, luma_psnr, open_video, y4m_format
from .png import write_rgb_frame
from .terminal import Progress, describe

SAMPLE_SECONDS = 2


def make_sample(folder):
    """A lossless clip at 60 fps: a window panning over a moving test
    picture.  The demo's input is every second frame of it."""
    if shutil.which("ffmpeg") is None:
        raise vs.Error("the demo needs ffmpeg to make its sample clip (Debian package ffmpeg), or a video file")
    path = os.path.join(folder, "truth.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=960x540:rate=60",
                    "-t", str(SAMPLE_SECONDS), "-vf", "crop=640:360:'n*2':'n',format=yuv420p", "-pix_fmt", "yuv420p",
                    "-c:v", "ffv1", path], check=True)
    return path


def blend_of_neighbours(core, clip):
    """The plain average of every pair of neighbours, one frame per pair."""
    return core.std.Merge(clip[:-1], clip[1:])


def run(a):
    out_dir = os.path.abspath(a.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    core = vs.core
    with tempfile.TemporaryDirectory(prefix="framehost-retime-") as work:
        truth = None
        if a.video:
            source = open_video(core, os.path.abspath(a.video), work)
        else:
            truth = open_video(core, make_sample(work), work)
            source = truth[::2]
        if a.frames is not None:
            if a.frames < 2:
                raise vs.Error("--frames must be 2 or more to have a frame between two others")
            source = source[:min(a.frames, source.num_frames)]
        if source.num_frames < 2:
            raise vs.Error("the clip needs two frames or more to put frames between them")
        print(f"input:  {a.video if a.video else 'generated sample (a pan over testsrc2, every second frame of 60 fps)'}")
        print(f"        {describe(source)}")
        floated = floated_clip(core, source)
        doubled = retime_graph.double_rate(floated, **retime_graph.RECOMMENDED)
        out_fmt = y4m_format(core, source.format)
        rgb = {"matrix": "709"} if source.format.color_family == vs.RGB else {}
        result = core.resize.Bicubic(doubled, format=out_fmt, dither_type="error_diffusion", **rgb)

        y4m_path = os.path.join(out_dir, "retimed.y4m")
        with open(y4m_path, "wb") as f:
            result.output(f, y4m=True, progress_update=Progress())

        # One new frame: output 2k + 1 lies half-way between source frames k and k + 1.
        k = (source.num_frames - 1) // 2
        blend = blend_of_neighbours(core, floated)
        panels = [(blend[k], "blend"), (doubled[2 * k + 1], "FlowFPS")]
        if truth is not None:
            panels.append((floated_clip(core, truth)[2 * k + 1], "true frame"))
        png_path = os.path.join(out_dir, "retimed.png")
        write_rgb_frame(png_path, labelled_panels(core, panels))
        if truth is not None:
            between = floated_clip(core, truth[1:2 * (source.num_frames - 1):2])
            new = doubled[1::2]
            psnr_blend, psnr_flow = luma_psnr(core, blend, between), luma_psnr(core, new, between)
    print(f"wrote   {y4m_path} ({describe(result)})")
    if truth is None:
        print(f"wrote   {png_path} (new frame {2 * k + 1}: blend of its neighbours, FlowFPS)")
    else:
        print(f"wrote   {png_path} (new frame {2 * k + 1}: blend of its neighbours, FlowFPS, true frame)")
        print(f"PSNR    (luma, new frames against the true ones) blend {psnr_blend:.2f} dB, "
              f"FlowFPS {psnr_flow:.2f} dB")
    sys.stdout.flush()
    return 0
