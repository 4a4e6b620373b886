"""Shared fixtures of the Python tests: a core per test, exact clips from
numpy arrays, and the framehost command."""

import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest

import framehost as vs


def _host_available():
    try:
        vs.Core(threads=2)
    except vs.Error as e:
        if "does not provide API" in str(e):
            return False
        raise
    return True


HOST = _host_available()


def pytest_configure(config):
    config.addinivalue_line("markers", "no_host: the test needs no host library")


def pytest_collection_modifyitems(config, items):
    if HOST:
        return
    skip = pytest.mark.skip(reason="the host library provides no API table yet")
    for item in items:
        if "no_host" not in item.keywords:
            item.add_marker(skip)


@pytest.fixture
def core():
    return vs.Core(threads=4)


def ramp(height, width, dtype, seed=0):
    """A deterministic plane with varied values of the dtype's range."""
    rng = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "f":
        return rng.random((height, width), dtype=np.float32).astype(dtype)
    top = 1 << (8 * np.dtype(dtype).itemsize)
    return rng.integers(0, top, size=(height, width), dtype=np.uint64).astype(dtype)


def planes_for(fmt, width, height, seed=0, dtype=None):
    """One frame's planes for a VideoFormat."""
    dtype = dtype or {(0, 1): np.uint8, (0, 2): np.uint16, (1, 4): np.float32, (1, 2): np.float16}[
        (fmt.sample_type, fmt.bytes_per_sample)]
    out = []
    for p in range(fmt.num_planes):
        w = width if p == 0 else width >> fmt.subsampling_w
        h = height if p == 0 else height >> fmt.subsampling_h
        out.append(ramp(h, w, dtype, seed * 7 + p))
    return out


def numbered_clip(core, count, fmt=vs.GRAY8, width=16, height=8, fpsnum=25, fpsden=1):
    """A clip whose frame n has every luma sample equal to n (mod range)."""
    f = core.get_video_format(fmt)
    frames = []
    for n in range(count):
        planes = planes_for(f, width, height, seed=n)
        planes[0][:] = n
        frames.append(planes)
    return vs.clip_from_arrays(frames, fmt, fpsnum, fpsden, core=core)


def luma_value(frame):
    return int(np.asarray(frame[0])[0, 0])


def read_png(path):
    """The (height, width, 3) pixels of a PNG as framehost writes them:
    8-bit RGB, rows unfiltered."""
    data, at, idat = open(path, "rb").read(), 8, b""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        at += 12 + size
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
    rows = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, 1 + 3 * width)
    assert not rows[:, 0].any()
    return rows[:, 1:].reshape(height, width, 3)


def framehost_command(*args, input=None, cwd=None):
    """Runs `python3 -m framehost ...` with this build's package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run([sys.executable, "-m", "framehost", *args], input=input, cwd=cwd, env=env,
                          capture_output=True)


needs_ffmpeg = pytest.mark.skipif(shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None,
                                  reason="ffmpeg and ffprobe are needed")
