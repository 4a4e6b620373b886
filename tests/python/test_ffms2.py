"""Real video through the API-3 source plugin ffms2: every frame of a
lossless clip, in order and out of order, equals ffmpeg's own decode."""

import os
import subprocess

import numpy as np
import pytest

import framehost as vs
from conftest import needs_ffmpeg

WIDTH, HEIGHT, COUNT = 640, 360, 30
FRAME_BYTES = WIDTH * HEIGHT * 3 // 2


@pytest.fixture(scope="module")
def lossless_clip(tmp_path_factory):
    folder = tmp_path_factory.mktemp("ffms2")
    path = folder / "testsrc2.mkv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate=30",
                    "-frames:v", str(COUNT), "-pix_fmt", "yuv420p", "-c:v", "ffv1", str(path)], check=True)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                         check=True, capture_output=True).stdout
    assert len(raw) == COUNT * FRAME_BYTES
    return path, [raw[n * FRAME_BYTES:(n + 1) * FRAME_BYTES] for n in range(COUNT)], folder


FFMS2_LIBRARY = "/usr/lib/x86_64-linux-gnu/libffms2.so.5"


def ffms2_of(core):
    """The ffms2 namespace: autoloaded when installed, else loaded by path."""
    if "ffms2" not in dir(core):
        if not os.path.exists(FFMS2_LIBRARY):
            pytest.skip("ffms2 is not installed")
        pytest.fail("ffms2 is installed but the core did not autoload it")
    return core.ffms2


def source(core, lossless_clip, name):
    path, _, folder = lossless_clip
    return ffms2_of(core).Source(str(path), cachefile=str(folder / name))


def frame_bytes(frame):
    return b"".join(np.asarray(frame[p]).tobytes() for p in range(3))


@needs_ffmpeg
def test_every_frame_in_order_is_identical(core, lossless_clip):
    clip = source(core, lossless_clip, "in-order.ffindex")
    assert (clip.width, clip.height, clip.num_frames, clip.format.name) == (WIDTH, HEIGHT, COUNT, "YUV420P8")
    assert clip.fps == 30
    for n, frame in enumerate(clip.frames()):
        assert frame_bytes(frame) == lossless_clip[1][n], f"frame {n}"


@needs_ffmpeg
def test_frames_out_of_order_are_identical(lossless_clip):
    core = vs.Core(threads=4)  # its own cache: every frame is a fresh decode or seek
    clip = source(core, lossless_clip, "random.ffindex")
    for n in [29, 0, 15, 16]:
        assert frame_bytes(clip.get_frame(n)) == lossless_clip[1][n], f"frame {n}"
    assert os.path.exists(lossless_clip[2] / "random.ffindex")


@needs_ffmpeg
def test_a_missing_file_is_an_error(core, tmp_path, lossless_clip):
    with pytest.raises(vs.Error):
        ffms2_of(core).Source(str(tmp_path / "missing.mkv"), cachefile=str(tmp_path / "missing.ffindex"))


def test_load_plugin_adds_the_namespace_to_a_core_without_autoloading():
    if not os.path.exists(FFMS2_LIBRARY):
        pytest.skip("ffms2 is not installed")
    core = vs.Core(threads=2, autoload=False)
    assert "ffms2" not in dir(core)
    core.std.LoadPlugin(path=FFMS2_LIBRARY)
    assert "Source" in dir(core.ffms2)


@needs_ffmpeg
def test_the_index_goes_to_the_cache_folder_so_read_only_folders_work(lossless_clip, tmp_path, monkeypatch):
    path, raw, _ = lossless_clip
    source_folder = tmp_path / "read-only"
    source_folder.mkdir()
    source = source_folder / path.name
    source.write_bytes(path.read_bytes())
    source_folder.chmod(0o555)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    try:
        core = vs.Core(threads=2)
        clip = ffms2_of(core).Source(str(source))
        assert bytes(np.asarray(clip.get_frame(3)[0])) == raw[3][:WIDTH * HEIGHT]
        index = vs.ffms2_index_path(str(source))
        assert os.path.dirname(index) == str(tmp_path / "cache" / "framehost" / "ffms2") and os.path.exists(index)
        assert os.listdir(source_folder) == [path.name]
        # Method-call syntax and an explicit cachefile take the same road.
        own = tmp_path / "own.ffindex"
        assert clip.ffms2 and ffms2_of(core).Source(str(source), cachefile=str(own)).num_frames == COUNT
        assert own.exists()
    finally:
        source_folder.chmod(0o755)
