"""The example scripts open the video named by -a input=... and render it."""

import os
import subprocess

import pytest

import framehost as vs
from conftest import framehost_command, needs_ffmpeg

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")

needs_ffms2 = pytest.mark.skipif("ffms2" not in dir(vs.core), reason="needs ffms2 (libffms2-5)")


@pytest.fixture(scope="module")
def video(tmp_path_factory):
    path = tmp_path_factory.mktemp("examples") / "in.mkv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "8",
                    "-pix_fmt", "yuv420p", "-c:v", "ffv1", str(path)], check=True)
    return path


@needs_ffmpeg
@needs_ffms2
@pytest.mark.parametrize("example, output", [
    ("denoise.py", "96x64, YUV420P8, 8 frames, 25/1 fps"),
    ("motion_blur.py", "96x64, YUV420P8, 8 frames, 25/1 fps"),
    ("first_script.py", "96x64, YUV420P8, 8 frames, 25/1 fps"),
    ("retime.py", "96x64, YUV420P8, 15 frames, 50/1 fps"),
    ("masks.py", "192x128, Gray8, 8 frames, 25/1 fps"),  # the picture and three masks, two by two
])
def test_examples_take_their_input_from_the_arguments(tmp_path, video, example, output):
    script = os.path.join(EXAMPLES, example)
    r = framehost_command("info", script, "-a", f"input={video}")
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().startswith(f"Output 0: {output} "), r.stdout.decode()
    out = tmp_path / "out.y4m"
    r = framehost_command("run", script, str(out), "-q", "-a", f"input={video}", "--end", "2")
    assert r.returncode == 0, r.stderr.decode()
    assert out.read_bytes().count(b"FRAME\n") == 3
