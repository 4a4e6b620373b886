"""The demo's PNG writer, checked by decoding with ffmpeg."""

import subprocess

import numpy as np
import pytest

from conftest import needs_ffmpeg
from framehost.png import encode_rgb

pytestmark = pytest.mark.no_host


@needs_ffmpeg
@pytest.mark.parametrize("height, width", [(1, 1), (3, 5), (37, 64)])
def test_png_decodes_to_the_same_pixels(tmp_path, height, width):
    rgb = np.random.default_rng(height * width).integers(0, 256, (height, width, 3), dtype=np.uint8)
    path = tmp_path / "x.png"
    path.write_bytes(encode_rgb(rgb))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    np.testing.assert_array_equal(np.frombuffer(raw, np.uint8).reshape(height, width, 3), rgb)


@pytest.mark.parametrize("shape", [(4, 4), (4, 4, 4), (2, 3, 1)])
def test_png_refuses_arrays_that_are_not_rgb(shape):
    with pytest.raises(ValueError):
        encode_rgb(np.zeros(shape, np.uint8))
