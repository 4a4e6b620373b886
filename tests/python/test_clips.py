"""VideoNode: information, slicing and splicing, ordered parallel
iteration, outputs and writing."""

import io
from fractions import Fraction

import numpy as np
import pytest

import framehost as vs
from conftest import luma_value, numbered_clip


def values(clip):
    return [luma_value(clip.get_frame(n)) for n in range(clip.num_frames)]


@pytest.mark.parametrize("select, expected", [
    pytest.param(lambda c: c[2:5], [2, 3, 4], id="range"),
    pytest.param(lambda c: c[::3], [0, 3, 6, 9], id="step"),
    pytest.param(lambda c: c[1:8:2], [1, 3, 5, 7], id="range-step"),
    pytest.param(lambda c: c[-3:], [7, 8, 9], id="negative-start"),
    pytest.param(lambda c: c[:], list(range(10)), id="everything"),
    pytest.param(lambda c: c[::-1], list(range(9, -1, -1)), id="reversed"),
    pytest.param(lambda c: c[8:2:-3], [8, 5], id="reversed-step"),
    pytest.param(lambda c: c[4], [4], id="index"),
    pytest.param(lambda c: c[-1], [9], id="negative-index"),
    pytest.param(lambda c: c[0:3] + c[7:], [0, 1, 2, 7, 8, 9], id="splice"),
    pytest.param(lambda c: c[5] + c[5] + c[0], [5, 5, 0], id="splice-chain"),
    pytest.param(lambda c: c[0:2] * 3, [0, 1, 0, 1, 0, 1], id="repeat"),
])
def test_slicing_and_splicing_select_frames(core, select, expected):
    assert values(select(numbered_clip(core, 10))) == expected


@pytest.mark.parametrize("select, error", [
    pytest.param(lambda c: c[5:5], vs.Error, id="empty-slice"),
    pytest.param(lambda c: c[7:2], vs.Error, id="backwards-slice"),
    pytest.param(lambda c: c[10], IndexError, id="past-the-end"),
    pytest.param(lambda c: c[-11], IndexError, id="before-the-start"),
    pytest.param(lambda c: c["x"], TypeError, id="not-an-index"),
    pytest.param(lambda c: c * 0, vs.Error, id="repeat-zero"),
])
def test_bad_selections_raise(core, select, error):
    with pytest.raises(error):
        select(numbered_clip(core, 10))


def test_repeating_past_the_frame_count_limit_is_refused_at_once(core):
    # A list of 2**31 references would take minutes and all the memory.
    clip = numbered_clip(core, 2)
    for times in (2**31, 2**30, 2**64):
        with pytest.raises(vs.Error):
            clip * times
    longest = clip * (2**30 - 1)
    assert longest.num_frames == 2**31 - 2
    assert luma_value(longest.get_frame(2**31 - 3)) == 1


def test_clip_information(core):
    clip = numbered_clip(core, 7, fmt=vs.YUV420P8, width=32, height=16, fpsnum=30000, fpsden=1001)
    assert (clip.width, clip.height, clip.num_frames, len(clip)) == (32, 16, 7, 7)
    assert (clip.fps_num, clip.fps_den, clip.fps) == (30000, 1001, Fraction(30000, 1001))
    f = clip.format
    assert (f.name, f.id, f.color_family, f.sample_type, f.bits_per_sample, f.bytes_per_sample,
            f.subsampling_w, f.subsampling_h, f.num_planes) == ("YUV420P8", vs.YUV420P8, vs.YUV, vs.INTEGER,
                                                                  8, 1, 1, 1, 3)
    assert f == vs.YUV420P8 and f == core.query_video_format(vs.YUV, vs.INTEGER, 8, 1, 1)


@pytest.mark.parametrize("args", [
    pytest.param((vs.YUV, vs.INTEGER, 8, 5, 5), id="subsampling"),
    pytest.param((vs.YUV, vs.FLOAT, 12, 0, 0), id="float-bits"),
    pytest.param((9, vs.INTEGER, 8, 0, 0), id="family"),
])
def test_query_video_format_refuses_impossible_formats(core, args):
    with pytest.raises(vs.Error, match="query_video_format"):
        core.query_video_format(*args)


@pytest.mark.parametrize("n", [-1, 10])
def test_get_frame_outside_the_clip_is_an_error(core, n):
    with pytest.raises(vs.Error, match=r"get_frame: frame number -?\d+ is outside the clip \(0 ... 9\)"):
        numbered_clip(core, 10).get_frame(n)


@pytest.mark.parametrize("prefetch, start, end", [(0, 0, None), (1, 0, None), (3, 2, 9), (32, 5, 6)])
def test_frames_come_in_order_with_requests_ahead(core, prefetch, start, end):
    clip = numbered_clip(core, 12)
    got = [luma_value(f) for f in clip.frames(prefetch=prefetch, start=start, end=end)]
    assert got == list(range(start, 12 if end is None else end))


def test_iteration_yields_every_frame(core):
    assert [luma_value(f) for f in numbered_clip(core, 9)] == list(range(9))


def test_a_failing_frame_stops_iteration_with_its_error(core):
    clip = numbered_clip(core, 6, fmt=vs.YUV420P8, width=16, height=16)
    rgb = core.resize.Point(clip, format=vs.RGB24)  # no matrix: every frame fails
    it = iter(rgb)
    with pytest.raises(vs.Error, match="needs matrix_in"):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


def test_abandoned_iteration_releases_cleanly(core):
    clip = numbered_clip(core, 40)
    it = clip.frames(prefetch=8)
    next(it)
    del it  # requests still in flight are waited for, not leaked


@pytest.mark.parametrize("fmt, header", [
    (vs.GRAY8, b"YUV4MPEG2 W16 H8 F25:1 Ip A0:0 Cmono\n"),
    (vs.YUV420P8, b"YUV4MPEG2 W16 H8 F25:1 Ip A0:0 C420jpeg\n"),
    (vs.YUV444P16, b"YUV4MPEG2 W16 H8 F25:1 Ip A0:0 C444p16\n"),
    (vs.YUV420P10, b"YUV4MPEG2 W16 H8 F25:1 Ip A0:0 C420p10\n"),
])
def test_output_writes_packed_planes_in_order(core, fmt, header):
    clip = numbered_clip(core, 5, fmt=fmt)
    raw, y4m = io.BytesIO(), io.BytesIO()
    seen = []
    clip.output(raw, prefetch=2)
    clip.output(y4m, y4m=True, progress_update=lambda done, total: seen.append((done, total)))
    frames = [b"".join(np.asarray(f[p]).tobytes() for p in range(len(f)))
              for f in (clip.get_frame(n) for n in range(5))]
    assert raw.getvalue() == b"".join(frames)
    assert y4m.getvalue() == header + b"".join(b"FRAME\n" + f for f in frames)
    assert seen == [(n, 5) for n in range(6)]


@pytest.mark.parametrize("fmt", [vs.YUV420PS, vs.RGB24, vs.GRAYS])
def test_y4m_refuses_formats_it_cannot_carry(core, fmt):
    with pytest.raises(vs.Error, match="Y4M cannot carry"):
        numbered_clip(core, 1, fmt=fmt).output(io.BytesIO(), y4m=True)


def test_outputs_by_index(core):
    vs.clear_outputs()
    a, b = numbered_clip(core, 2), numbered_clip(core, 3)
    a.set_output()
    b.set_output(2)
    assert vs.get_output(0) is a and vs.get_output(2) is b and sorted(vs.get_outputs()) == [0, 2]
    with pytest.raises(vs.Error, match="no clip is set as output 1"):
        vs.get_output(1)
    vs.clear_outputs()


@pytest.mark.parametrize("changes, name", [
    ({"sample_type": vs.FLOAT, "bits_per_sample": 32}, "YUV420PS"),
    ({"subsampling_w": 0, "subsampling_h": 0}, "YUV444P8"),
    ({"bits_per_sample": 10}, "YUV420P10"),
    ({"color_family": vs.GRAY, "subsampling_w": 0, "subsampling_h": 0}, "Gray8"),
])
def test_format_replace(core, changes, name):
    assert core.get_video_format(vs.YUV420P8).replace(**changes).name == name


def test_format_replace_refuses_unknown_fields(core):
    with pytest.raises(vs.Error, match="no field named 'depth'"):
        core.get_video_format(vs.GRAY8).replace(depth=10)


@pytest.mark.parametrize("select, rate", [
    pytest.param(lambda c: c[::2], Fraction(15, 1), id="every-other"),
    pytest.param(lambda c: c[::-2], Fraction(15, 1), id="every-other-reversed"),
    pytest.param(lambda c: c[::-1], Fraction(30, 1), id="reversed"),
    pytest.param(lambda c: c[2:5], Fraction(30, 1), id="range"),
])
def test_slices_with_steps_keep_the_duration_of_each_frame(core, select, rate):
    assert select(numbered_clip(core, 10, fpsnum=30)).fps == rate


def test_reversing_a_long_clip(core):
    frames = [[np.full((2, 4), n, np.uint16)] for n in range(20000)]
    backwards = vs.clip_from_arrays(frames, vs.GRAY16, core=core)[::-1]
    assert backwards.num_frames == 20000
    assert [luma_value(backwards.get_frame(n)) for n in (0, 1, 19999)] == [19999, 19998, 0]
