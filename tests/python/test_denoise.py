"""recipes.denoise and `framehost denoise` on small generated clips."""

import json
import subprocess

import numpy as np
import pytest

import framehost as vs
from framehost import recipes
from conftest import framehost_command, needs_ffmpeg

W, H, FRAMES = 96, 64, 8


def scene(n, dark=False):
    """A smooth picture with a few edges that moves one pixel right per frame
    (0-255 scale); dark: its left half is black."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    x = x - n
    picture = 128 + 60 * np.sin(x / 9.0) * np.cos(y / 7.0) + 40 * ((x // 16 + y // 16) % 2)
    if dark:
        picture[:, :W // 2] = 0
    return picture


def noisy_clip(core, sigma, fmt=vs.YUV420P8, dark=False, seed=5):
    rng = np.random.default_rng(seed)
    clean, noisy = [], []
    for n in range(FRAMES):
        luma = scene(n, dark)
        chroma = np.full((H // 2, W // 2), 128.0)
        planes = [luma, chroma, chroma]
        clean.append(planes)
        noisy.append([np.clip(np.rint(p + rng.normal(0, sigma, p.shape)), 0, 255).astype(np.uint8)
                      for p in planes])
    return vs.clip_from_arrays(noisy, fmt, core=core), clean


def luma_psnr(clip, clean):
    err = [np.asarray(clip.get_frame(n)[0], np.float64) - clean[n][0] for n in range(1, FRAMES - 1)]
    return 10 * np.log10(255.0 ** 2 / np.mean(np.square(err)))


@pytest.mark.parametrize("sigma, dark", [(4, False), (10, False), (10, True), (20, True)],
                         ids=["4", "10", "10-dark", "20-dark"])
def test_estimate_is_near_the_true_sigma_also_beside_clipped_black(core, sigma, dark):
    clip, _ = noisy_clip(core, sigma, dark=dark)
    assert recipes.estimate_sigma(clip) == pytest.approx(sigma, rel=0.15)


def test_estimate_reads_the_same_on_every_bit_depth(core):
    clip, _ = noisy_clip(core, 10)
    deep = core.std.Expr(clip, expr="x 257 *", format=vs.YUV420P16)
    floated = core.std.Expr(clip, expr="x 255 /", format=vs.YUV420PS)
    eight = recipes.estimate_sigma(clip)
    assert recipes.estimate_sigma(deep) == pytest.approx(eight, rel=1e-6)
    assert recipes.estimate_sigma(floated) == pytest.approx(eight, rel=1e-6)


@pytest.mark.parametrize("fmt", [vs.YUV420P8, vs.YUV420PS], ids=["8-bit", "float"])
def test_denoise_keeps_the_format_and_removes_noise(core, fmt):
    clip, clean = noisy_clip(core, 10)
    given = clip if fmt == vs.YUV420P8 else core.std.Expr(clip, expr="x 255 /", format=fmt)
    out = recipes.denoise(given)
    assert (out.format.id, out.width, out.height, out.num_frames) == (given.format.id, W, H, FRAMES)
    if fmt == vs.YUV420PS:
        out = core.std.Expr(out, expr="x 255 *", format=vs.YUV420PS)
    assert luma_psnr(out, clean) > luma_psnr(clip, clean) + 5


def test_every_choice_can_be_overridden(core):
    clip, clean = noisy_clip(core, 10)
    untouched = recipes.denoise(clip, sigma=10, thsad=1, thscd1=1, spatial=0, prefilter=False)
    for n in range(FRAMES):
        # No match is under a SAD of 1 and the spatial stage is off: the input comes back.
        for p in range(3):
            assert np.array_equal(np.asarray(untouched.get_frame(n)[p]), np.asarray(clip.get_frame(n)[p]))
    weaker = recipes.denoise(clip, sigma=10, strength=0.3)
    assert luma_psnr(weaker, clean) < luma_psnr(recipes.denoise(clip, sigma=10), clean)


@pytest.mark.parametrize("make, kwargs, message", [
    (lambda core: core.std.BlankClip(format=vs.RGB24, width=W, height=H, length=2), {}, "must be Gray or YUV"),
    (None, {"strength": 0}, "strength must be a positive number"),
    (None, {"sigma": -1}, "sigma must be a non-negative number"),
    (None, {"sigma": float("nan")}, "sigma must be a non-negative number"),
])
def test_bad_arguments_are_refused(core, make, kwargs, message):
    clip = make(core) if make else noisy_clip(core, 5)[0]
    with pytest.raises(vs.Error, match=message):
        recipes.denoise(clip, **kwargs)


@needs_ffmpeg
@pytest.mark.parametrize("output", ["out.y4m", "out.mkv"])
def test_command_writes_the_video_and_a_side_by_side_png(tmp_path, output):
    video = tmp_path / "in.mkv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={W}x{H}:rate=25", "-frames:v",
                    "6", "-vf", "noise=alls=20:allf=t", "-pix_fmt", "yuv420p", "-c:v", "ffv1", str(video)],
                   check=True)
    r = framehost_command("denoise", str(video), output, "--strength", "1.2", cwd=tmp_path)
    assert r.returncode == 0, r.stderr.decode()
    text = r.stdout.decode()
    assert "(estimated), strength 1.2" in text and f"wrote   {output}" in text
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "json", str(tmp_path / output)],
                           capture_output=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    assert (stream["width"], stream["height"], stream["nb_read_frames"]) == (W, H, "6")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "json",
                            str(tmp_path / "out.png")], capture_output=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    assert (stream["width"], stream["height"]) == (2 * W, H)


def test_command_refuses_a_missing_file(tmp_path):
    r = framehost_command("denoise", str(tmp_path / "none.mkv"), "out.y4m", cwd=tmp_path)
    assert r.returncode == 1 and b"framehost: error: no such file" in r.stderr
