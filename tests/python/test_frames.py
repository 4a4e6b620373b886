"""VideoFrame: numpy planes through the buffer protocol, properties, copies;
and clip_from_arrays, which builds exact inputs from numpy planes."""

import numpy as np
import pytest

import framehost as vs
from conftest import planes_for


@pytest.mark.parametrize("fmt, dtype", [
    (vs.GRAY8, np.uint8), (vs.GRAY16, np.uint16), (vs.GRAYS, np.float32), (vs.YUV420P8, np.uint8),
    (vs.YUV420P10, np.uint16), (vs.YUV422P8, np.uint8), (vs.YUV444PS, np.float32), (vs.RGB24, np.uint8),
    (vs.RGB48, np.uint16), (vs.RGBS, np.float32),
])
def test_planes_read_back_exactly(core, fmt, dtype):
    f = core.get_video_format(fmt)
    frames = [planes_for(f, 24, 10, seed=s) for s in range(3)]
    clip = vs.clip_from_arrays(frames, fmt, core=core)
    for n, planes in enumerate(frames):
        frame = clip.get_frame(n)
        assert len(frame) == f.num_planes
        for p, want in enumerate(planes):
            got = np.asarray(frame[p])
            assert got.dtype == dtype and got.shape == want.shape
            assert got.strides == (frame.get_stride(p), f.bytes_per_sample)
            np.testing.assert_array_equal(got, want)


def test_fetched_frames_are_read_only_and_copies_are_writable(core):
    f = core.get_video_format(vs.YUV420P8)
    clip = vs.clip_from_arrays([planes_for(f, 16, 8)], vs.YUV420P8, core=core)
    frame = clip.get_frame(0)
    plane = np.asarray(frame[1])
    assert not plane.flags.writeable and frame.readonly
    with pytest.raises(ValueError):
        plane[0, 0] = 1
    copy = frame.copy()
    writable = np.asarray(copy[1])
    assert writable.flags.writeable and not copy.readonly
    writable[:] = 77
    assert (np.asarray(copy[1]) == 77).all()
    np.testing.assert_array_equal(np.asarray(clip.get_frame(0)[1]), plane)  # the source is untouched


def test_planes_outlive_their_frame(core):
    clip = vs.clip_from_arrays([[np.full((4, 8), 9, np.uint8)]], vs.GRAY8, core=core)
    plane = np.asarray(clip.get_frame(0)[0])
    del clip
    assert (plane == 9).all()


@pytest.mark.parametrize("value, expected", [
    pytest.param(3, 3, id="int"),
    pytest.param(True, 1, id="bool"),
    pytest.param(2.5, 2.5, id="float"),
    pytest.param("text", "text", id="str"),
    pytest.param(b"\x01\x02", b"\x01\x02", id="bytes"),
    pytest.param([1, 2, 3], [1, 2, 3], id="int-list"),
    pytest.param((0.5, 1.5), [0.5, 1.5], id="float-tuple"),
    pytest.param(np.int32(7), 7, id="numpy-int"),
])
def test_props_store_python_values(core, value, expected):
    frame = core.std.BlankClip(format=vs.GRAY8, width=8, height=8).get_frame(0).copy()
    frame.props["Key"] = value
    assert frame.props["Key"] == expected
    assert "Key" in frame.props and "Key" in frame.props.keys()


def test_props_hold_clips_and_frames(core):
    clip = core.std.BlankClip(format=vs.GRAY8, width=8, height=8, length=3)
    frame = clip.get_frame(0).copy()
    frame.props["Clip"] = clip
    frame.props["Frame"] = clip.get_frame(1)
    assert frame.props["Clip"].num_frames == 3
    assert frame.props["Frame"].width == 8


def test_props_mapping_behaviour(core):
    frame = core.std.BlankClip(format=vs.GRAY8, width=8, height=8).get_frame(0).copy()
    for k in list(frame.props):
        del frame.props[k]
    frame.props["b"] = 1
    frame.props["a"] = 2
    assert len(frame.props) == 2 and sorted(frame.props) == ["a", "b"]
    assert dict(frame.props.items()) == {"a": 2, "b": 1}
    assert frame.props.get("missing", "dflt") == "dflt"
    with pytest.raises(KeyError):
        frame.props["missing"]
    with pytest.raises(KeyError):
        del frame.props["missing"]


@pytest.mark.parametrize("change", [
    pytest.param(lambda p: p.__setitem__("x", 1), id="set"),
    pytest.param(lambda p: p.__delitem__("_DurationNum"), id="delete"),
])
def test_props_of_fetched_frames_are_read_only(core, change):
    frame = core.std.BlankClip(format=vs.GRAY8, width=8, height=8).get_frame(0)
    with pytest.raises(vs.Error, match="read-only"):
        change(frame.props)


@pytest.mark.parametrize("value, message", [
    pytest.param([], "empty list", id="empty-list"),
    pytest.param([1, "x"], 'element 1 must be an int, not str', id="mixed-list"),
    pytest.param(object(), "cannot be stored", id="object"),
])
def test_props_refuse_values_without_a_type(core, value, message):
    frame = core.std.BlankClip(format=vs.GRAY8, width=8, height=8).get_frame(0).copy()
    frame.props["Before"] = 1
    with pytest.raises(vs.Error, match=message):
        frame.props["Key"] = value
    assert "Key" not in frame.props and frame.props["Before"] == 1


@pytest.mark.parametrize("key, message", [
    pytest.param("Key\0Extra", r"the key 'Key\\x00Extra' holds a NUL byte", id="nul"),
    pytest.param("two words", "cannot be stored: a key is made of letters", id="not-a-name"),
    pytest.param("1st", "cannot be stored: a key is made of letters", id="leading-digit"),
])
def test_props_refuse_keys_the_host_cannot_store(core, key, message):
    frame = core.std.BlankClip(format=vs.GRAY8, width=8, height=8).get_frame(0).copy()
    frame.props["Key"] = 1
    with pytest.raises(vs.Error, match=message):
        frame.props[key] = 2
    # Never read or deleted under the key cut at its NUL.
    assert key not in frame.props and frame.props.get(key) is None
    with pytest.raises(KeyError):
        del frame.props[key]
    assert frame.props["Key"] == 1


def test_strings_with_nul_bytes_are_refused_where_they_would_be_cut(core):
    clip = core.std.BlankClip(format=vs.GRAY8, width=8, height=8)
    with pytest.raises(vs.Error, match=r"SetFrameProp: 'Key\\x00Extra' is not a valid frame property name"):
        core.std.SetFrameProp(clip, prop="Key\0Extra", intval=1)
    with pytest.raises(vs.Error, match="holds a NUL byte"):
        core.io.Y4MSource("/dev/null\0ignored")
    with pytest.raises(AttributeError):
        getattr(core, "std\0x")
    with pytest.raises(AttributeError):
        getattr(core.std, "BlankClip\0x")
    # Data values keep their bytes: they travel with their size.
    frame = core.std.SetFrameProp(clip, prop="Name", data="a\0b").get_frame(0)
    assert frame.props["Name"] == "a\0b"


Y8 = np.zeros((8, 16), np.uint8)
C8 = np.zeros((4, 8), np.uint8)


@pytest.mark.parametrize("frames, fmt, message", [
    pytest.param([], vs.GRAY8, "frames must not be empty", id="no-frames"),
    pytest.param("abc", vs.GRAY8, "frames must be a list", id="not-a-list"),
    pytest.param([Y8], vs.GRAY8, "frame 0 must be a list of planes", id="frame-not-a-list"),
    pytest.param([[Y8]], vs.YUV420P8, "frame 0 has 1 planes, YUV420P8 has 3", id="plane-count"),
    pytest.param([[Y8.astype(np.float64)]], vs.GRAY8, "frame 0 plane 0 has dtype float64, Gray8 needs uint8",
                 id="dtype"),
    pytest.param([[Y8, C8, C8.T.copy()]], vs.YUV420P8, r"frame 0 plane 2 has shape \(8, 4\), expected \(4, 8\)",
                 id="chroma-shape"),
    pytest.param([[Y8], [Y8[:, :8]]], vs.GRAY8, r"frame 1 plane 0 has shape \(8, 8\), expected \(8, 16\)",
                 id="size-changes"),
    pytest.param([[np.zeros((2, 2, 2), np.uint8)]], vs.GRAY8, "must have 2 dimensions, not 3", id="3d"),
    pytest.param([[np.zeros((8, 15), np.uint8), C8, C8]], vs.YUV420P8, "cannot subsample", id="odd-width"),
    pytest.param([[[[1, 2]]]], vs.GRAY8, "is not a numpy array", id="nested-list"),
    pytest.param([[Y8]], 12345, "12345 is not a known video format id", id="format-id"),
    pytest.param([[Y8]], "GRAY8", "the format must be a VideoFormat or a format id", id="format-type"),
])
def test_clip_from_arrays_checks_its_input(core, frames, fmt, message):
    with pytest.raises(vs.Error, match="^clip_from_arrays: .*" + message):
        vs.clip_from_arrays(frames, fmt, core=core)


def test_clip_from_arrays_copies_and_sets_rate(core):
    plane = np.arange(32, dtype=np.uint8).reshape(4, 8)
    view = plane[:, ::2]  # strided rows and columns
    clip = vs.clip_from_arrays([[plane], [np.ascontiguousarray(plane[::-1])]], vs.GRAY8, 24000, 1001, core=core)
    strided = vs.clip_from_arrays([[view]], vs.GRAY8, core=core)
    plane[:] = 0
    assert (clip.fps_num, clip.fps_den, clip.num_frames) == (24000, 1001, 2)
    np.testing.assert_array_equal(np.asarray(clip.get_frame(0)[0]), np.arange(32).reshape(4, 8))
    np.testing.assert_array_equal(np.asarray(clip.get_frame(1)[0]), np.arange(32).reshape(4, 8)[::-1])
    np.testing.assert_array_equal(np.asarray(strided.get_frame(0)[0]), np.arange(32).reshape(4, 8)[:, ::2])
