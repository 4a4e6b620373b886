"""The ways scripts of this ecosystem are written: a clip's namespaces as
methods, properties as attributes, frames as futures and context managers,
closing frame loops and half-float formats."""

import concurrent.futures
import inspect

import numpy as np
import pytest

import framehost as vs
from conftest import luma_value, numbered_clip, planes_for


@pytest.mark.parametrize("call, direct", [
    pytest.param(lambda c: c.std.Trim(first=1), lambda core, c: core.std.Trim(c, first=1), id="keyword"),
    pytest.param(lambda c: c.std.Trim(2, 3), lambda core, c: core.std.Trim(c, 2, 3), id="positional"),
    pytest.param(lambda c: c.std.SelectEvery(cycle=2, offsets=[1]),
                 lambda core, c: core.std.SelectEvery(c, 2, [1]), id="second-namespace-function"),
    pytest.param(lambda c: c.std.Interleave(), lambda core, c: core.std.Interleave([c]), id="clip-list-argument"),
    pytest.param(lambda c: c.std.Reverse().std.Trim(last=1), lambda core, c: core.std.Trim(core.std.Reverse(c), last=1),
                 id="chained"),
])
def test_methods_bind_the_clip_as_first_argument(core, call, direct):
    clip = numbered_clip(core, 5)
    got, want = call(clip), direct(core, clip)
    assert got.num_frames == want.num_frames
    assert [luma_value(f) for f in got.frames()] == [luma_value(f) for f in want.frames()]


def test_bound_functions_describe_themselves_without_the_clip(core):
    clip = numbered_clip(core, 2)
    trim = clip.std.Trim
    assert list(inspect.signature(trim).parameters) == ["first", "last", "length"]
    assert trim.__doc__ == core.std.Trim.__doc__
    assert "Trim" in dir(clip.std) and "std" in dir(clip)


@pytest.mark.parametrize("attribute, message", [
    ("nosuchns", "no attribute or namespace named nosuchns"),
])
def test_unknown_namespaces_and_functions_are_attribute_errors(core, attribute, message):
    clip = numbered_clip(core, 2)
    with pytest.raises(AttributeError, match=message):
        getattr(clip, attribute)
    with pytest.raises(AttributeError, match="no function named Nope"):
        clip.std.Nope
    with pytest.raises(vs.Error, match="std.Trim: no argument named \"firts\""):
        clip.std.Trim(firts=1)


def test_props_are_attributes_as_well_as_keys(core):
    frame = numbered_clip(core, 1).get_frame(0).copy()
    frame.props.Answer = 42
    assert frame.props["Answer"] == 42 and frame.props.Answer == 42
    frame.props["_Matrix"] = 1
    assert frame.props._Matrix == 1
    del frame.props.Answer
    assert "Answer" not in frame.props
    with pytest.raises(AttributeError, match="no property named Answer"):
        frame.props.Answer
    with pytest.raises(AttributeError):
        del frame.props.Answer
    fetched = numbered_clip(core, 1).get_frame(0)
    with pytest.raises(vs.Error, match="read-only"):
        fetched.props.Answer = 1


def test_get_frame_async_gives_futures_of_the_frames(core):
    clip = numbered_clip(core, 6)
    futures = [clip.get_frame_async(n) for n in range(6)]
    assert all(isinstance(f, concurrent.futures.Future) for f in futures)
    assert [luma_value(f.result(timeout=30)) for f in futures] == list(range(6))
    with pytest.raises(vs.Error, match="outside the clip"):
        clip.get_frame_async(6)


def test_get_frame_async_carries_a_frame_error(core):
    def fail(n):
        raise ValueError(f"no frame {n}")
    bad = core.std.FrameEval(numbered_clip(core, 3), fail)
    with pytest.raises(vs.Error, match="no frame 1"):
        bad.get_frame_async(1).result(timeout=30)


def test_frames_are_context_managers_and_closed_frames_refuse_use(core):
    clip = numbered_clip(core, 2)
    with clip.get_frame(1) as frame:
        plane = np.asarray(frame[0])
        props = frame.props
        assert not frame.closed
    assert frame.closed
    for use in (lambda: frame[0], lambda: frame.width, lambda: frame.props, lambda: frame.copy(), lambda: len(frame)):
        with pytest.raises(vs.Error, match="the frame is closed"):
            use()
    # What was taken before closing stays whole.
    assert (plane == 1).all()
    assert props.keys() == clip.get_frame(1).props.keys()
    assert repr(frame) == "<framehost.VideoFrame closed>"
    frame.close()  # a second close does nothing


def test_frames_close_each_frame_when_the_next_is_taken(core):
    clip = numbered_clip(core, 4)
    seen = []
    for frame in clip.frames(close=True):
        seen.append(frame)
        assert not frame.closed
        assert all(f.closed for f in seen[:-1])
    assert all(f.closed for f in seen) and len(seen) == 4
    kept = list(clip.frames())
    assert not any(f.closed for f in kept)
    # Leaving the loop early closes the frame in hand.
    stream = clip.frames(close=True, start=1)
    first = next(stream)
    stream.close()
    assert first.closed


@pytest.mark.parametrize("fmt", [vs.GRAYH, vs.YUV420PH, vs.YUV422PH, vs.YUV444PH, vs.RGBH])
def test_half_float_formats_round_trip(core, fmt):
    f = core.get_video_format(fmt)
    assert (f.sample_type, f.bits_per_sample, f.bytes_per_sample) == (vs.FLOAT, 16, 2)
    planes = planes_for(f, 16, 8, seed=3)
    clip = vs.clip_from_arrays([planes], fmt, core=core)
    assert clip.format.name == f.name
    frame = clip.get_frame(0)
    for p, want in enumerate(planes):
        got = np.asarray(frame[p])
        assert got.dtype == np.float16
        np.testing.assert_array_equal(got, want)
    # Half floats pass through the host's arithmetic too.
    doubled = np.asarray(core.std.Expr(clip, "x 2 *").get_frame(0)[0])
    np.testing.assert_array_equal(doubled, (planes[0].astype(np.float32) * 2).astype(np.float16))
