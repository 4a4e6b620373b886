"""The "resize" namespace: exact conversions, kernels, colour handling and
argument errors."""

import numpy as np
import pytest

import framehost as vs
from conftest import planes_for


def arrays_clip(core, fmt, width, height, count=2, seed=0):
    f = core.get_video_format(fmt)
    frames = [planes_for(f, width, height, seed=seed + n) for n in range(count)]
    return vs.clip_from_arrays(frames, fmt, core=core), frames


def planes_of(frame):
    return [np.asarray(frame[p]) for p in range(len(frame))]


@pytest.mark.parametrize("fmt, float_fmt, extra", [
    pytest.param(vs.YUV420P8, vs.YUV420PS, {}, id="yuv420p8"),
    pytest.param(vs.YUV420P10, vs.YUV420PS, {}, id="yuv420p10"),
    pytest.param(vs.YUV444P16, vs.YUV444PS, {}, id="yuv444p16"),
    pytest.param(vs.GRAY8, vs.GRAYS, {}, id="gray8"),
    pytest.param(vs.RGB24, vs.RGBS, {}, id="rgb24"),
    pytest.param(vs.YUV420P8, vs.YUV420PS, {"range_in": "full"}, id="yuv420p8-full-range"),
])
def test_round_trip_through_float_with_point_is_exact(core, fmt, float_fmt, extra):
    f = core.get_video_format(fmt)
    limit = (1 << f.bits_per_sample) - 1
    frames = []
    for n in range(3):
        planes = planes_for(f, 64, 36, seed=n)
        frames.append([np.minimum(p, limit).astype(p.dtype) for p in planes])
    clip = vs.clip_from_arrays(frames, fmt, core=core)
    there = core.resize.Point(clip, format=float_fmt, dither_type="none", **extra)
    back = core.resize.Point(there, format=fmt, dither_type="none")
    assert there.format.name == core.get_video_format(float_fmt).name
    for n, planes in enumerate(frames):
        for got, want in zip(planes_of(back.get_frame(n)), planes):
            np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("kernel", ["Point", "Bilinear", "Bicubic", "Spline16", "Spline36", "Lanczos"])
@pytest.mark.parametrize("size", [(32, 18), (128, 72), (50, 30)])
def test_every_kernel_keeps_flat_fields_flat(core, kernel, size):
    f = core.get_video_format(vs.YUV420P8)
    planes = [np.full((36, 64), 100, np.uint8), np.full((18, 32), 60, np.uint8), np.full((18, 32), 200, np.uint8)]
    clip = vs.clip_from_arrays([planes], vs.YUV420P8, core=core)
    out = getattr(core.resize, kernel)(clip, width=size[0], height=size[1])
    assert (out.width, out.height, out.format) == (size[0], size[1], f)
    got = planes_of(out.get_frame(0))
    assert got[0].shape == (size[1], size[0]) and got[1].shape == (size[1] // 2, size[0] // 2)
    assert [np.unique(p).tolist() for p in got] == [[100], [60], [200]]


def test_point_upscale_repeats_samples(core):
    plane = np.arange(8, dtype=np.uint8).reshape(2, 4) * 10
    clip = vs.clip_from_arrays([[plane]], vs.GRAY8, core=core)
    got = np.asarray(core.resize.Point(clip, width=8, height=4).get_frame(0)[0])
    np.testing.assert_array_equal(got, plane.repeat(2, axis=0).repeat(2, axis=1))


def test_kernels_differ_where_they_should(core):
    clip, _ = arrays_clip(core, vs.GRAY8, 64, 64, count=1)
    results = {k: np.asarray(getattr(core.resize, k)(clip, width=40, height=40).get_frame(0)[0]).astype(int)
               for k in ["Point", "Bilinear", "Bicubic", "Lanczos"]}
    for a in results:
        for b in results:
            if a < b:
                assert (results[a] != results[b]).any(), (a, b)
    sharp = np.asarray(core.resize.Bicubic(clip, width=40, height=40, filter_param_a=0, filter_param_b=1)
                       .get_frame(0)[0]).astype(int)
    assert (sharp != results["Bicubic"]).any()  # filter_param_a/b reach zimg


@pytest.mark.parametrize("yuv, rgb", [
    ((235, 128, 128), (255, 255, 255)),
    ((16, 128, 128), (0, 0, 0)),
    ((126, 128, 128), (128, 128, 128)),
])
@pytest.mark.parametrize("matrix", ["709", "170m", "601", "470bg"])
def test_yuv_to_rgb_of_greys(core, yuv, rgb, matrix):
    planes = [np.full((8, 8), v, np.uint8) for v in yuv]
    clip = vs.clip_from_arrays([planes], vs.YUV444P8, core=core)
    out = core.resize.Bicubic(clip, format=vs.RGB24, matrix_in=matrix)
    assert [int(p[0, 0]) for p in planes_of(out.get_frame(0))] == list(rgb)


def test_frame_properties_say_the_matrix_and_outputs_carry_theirs(core):
    clip, _ = arrays_clip(core, vs.YUV420P8, 16, 16, count=1)
    tagged = core.std.SetFrameProp(clip, prop="_Matrix", intval=1)
    rgb = core.resize.Bilinear(tagged, format=vs.RGB24)  # the property supplies the matrix
    props = rgb.get_frame(0).props
    assert (props["_Matrix"], props["_ColorRange"]) == (0, 0)
    back = core.resize.Bilinear(rgb, format=vs.YUV444P8, matrix="709")
    props = back.get_frame(0).props
    assert (props["_Matrix"], props["_ColorRange"]) == (1, 1)
    as_s = core.resize.Bilinear(rgb, format=vs.YUV444P8, matrix_s="709")
    np.testing.assert_array_equal(planes_of(as_s.get_frame(0))[1], planes_of(back.get_frame(0))[1])


@pytest.mark.parametrize("dither", ["none", "ordered", "random", "error_diffusion"])
def test_dither_types_produce_frames_close_to_rounding(core, dither):
    plane = np.linspace(0.0, 1.0, 64 * 16, dtype=np.float32).reshape(16, 64)
    clip = vs.clip_from_arrays([[plane]], vs.GRAYS, core=core)
    out = np.asarray(core.resize.Point(clip, format=vs.GRAY8, dither_type=dither, range="full")
                     .get_frame(0)[0]).astype(int)
    assert np.abs(out - plane * 255).max() <= 1.0


@pytest.mark.parametrize("kwargs, message", [
    pytest.param({"matrix_in": "bogus"}, 'matrix_in must be one of "rgb", "709"', id="matrix-name"),
    pytest.param({"range": "tv"}, 'range must be one of "limited", "full", not "tv"', id="range-name"),
    pytest.param({"dither_type": "fancy"}, 'dither_type must be one of "none", "ordered"', id="dither-name"),
    pytest.param({"resample_filter_uv": "box"}, "resample_filter_uv must be one of", id="uv-kernel"),
    pytest.param({"format": 12345}, "12345 is not a video format id", id="format-id"),
    pytest.param({"width": -4}, "width and height must be between 1 and 65535", id="negative-width"),
    pytest.param({"width": 15}, "the output size 15x16 does not fit the chroma subsampling", id="odd-width"),
    pytest.param({"matrix": "709", "matrix_s": "709"}, "give matrix or matrix_s, not both", id="both-names"),
    pytest.param({"format": vs.RGB24, "matrix": "709"}, 'matrix must be "rgb" \\(or absent\\) for RGB output',
                 id="matrix-for-rgb"),
    pytest.param({"format": vs.GRAY32}, "the output format must have integer samples of 8 to 16 bits",
                 id="32-bit-integers"),
])
def test_bad_arguments_are_refused_at_creation(core, kwargs, message):
    clip, _ = arrays_clip(core, vs.YUV420P8, 16, 16, count=1)
    with pytest.raises(vs.Error, match="^resize.Spline36: " + message):
        core.resize.Spline36(clip, **kwargs)


@pytest.mark.parametrize("src, dst, message", [
    pytest.param(vs.YUV420P8, vs.RGB24, "converting YUV to RGB needs matrix_in", id="yuv-to-rgb"),
    pytest.param(vs.RGB24, vs.YUV420P8, "converting RGB to YUV needs matrix", id="rgb-to-yuv"),
])
def test_conversions_without_a_matrix_fail_per_frame(core, src, dst, message):
    clip, _ = arrays_clip(core, src, 16, 16, count=1)
    out = core.resize.Bicubic(clip, format=dst)
    with pytest.raises(vs.Error, match="^frame 0 of resize.Bicubic: " + message):
        out.get_frame(0)


def test_many_frames_in_parallel_match_one_at_a_time(core):
    clip, _ = arrays_clip(core, vs.YUV420P8, 96, 54, count=24)
    out = core.resize.Spline36(clip, width=64, height=36, format=vs.YUV444PS)
    parallel = [planes_of(f) for f in out.frames(prefetch=12)]
    single = vs.Core(threads=1)
    clip1, _ = arrays_clip(single, vs.YUV420P8, 96, 54, count=24)
    out1 = single.resize.Spline36(clip1, width=64, height=36, format=vs.YUV444PS)
    for n in range(24):
        for a, b in zip(parallel[n], planes_of(out1.get_frame(n))):
            np.testing.assert_array_equal(a, b)
