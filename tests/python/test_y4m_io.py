"""Y4M through the command: the first frame's siting, range and aspect
stated in the stream header (read back by ffprobe and by io.Y4MSource),
and io.Y4MSource reading a real pipe on standard input, whole before the
first frame or, given its length, as the frames are asked for."""

import json
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import framehost as vs
from conftest import framehost_command, needs_ffmpeg

PROPS_SCRIPT = textwrap.dedent("""
    import framehost as vs
    clip = vs.core.std.BlankClip(width=32, height=16, length=3, format=getattr(vs, args["format"]),
                                 color=[40, 100, 200][:1 if args["format"].startswith("GRAY") else 3])
    for key, value in args.items():
        if key.startswith("_"):
            clip = vs.core.std.SetFrameProp(clip, prop=key, intval=int(value))
    clip.set_output()
""")

# (format, properties, what ffprobe reads, what io.Y4MSource reads back); None: absent
PROPS_CASES = [
    pytest.param("YUV420P8", {"_ChromaLocation": 0, "_ColorRange": 1, "_SARNum": 16, "_SARDen": 15},
                 {"pix_fmt": "yuv420p", "chroma_location": "left", "color_range": "tv",
                  "sample_aspect_ratio": "16:15"},
                 {"_ChromaLocation": 0, "_ColorRange": 1, "_SARNum": 16, "_SARDen": 15}, id="420-left-limited-sar"),
    pytest.param("YUV420P8", {"_ChromaLocation": 2, "_ColorRange": 0},
                 {"pix_fmt": "yuv420p", "chroma_location": "topleft", "color_range": "pc"},
                 {"_ChromaLocation": 2, "_ColorRange": 0}, id="420-topleft-full"),
    pytest.param("YUV420P8", {"_ChromaLocation": 1},
                 {"chroma_location": "center", "color_range": None},
                 {"_ChromaLocation": 1, "_ColorRange": None}, id="420-centre"),
    # Y4M names no siting for high bit depths: it is left unstated, not guessed.
    pytest.param("YUV420P10", {"_ChromaLocation": 0, "_ColorRange": 1},
                 {"pix_fmt": "yuv420p10le", "chroma_location": None, "color_range": "tv"},
                 {"_ChromaLocation": None, "_ColorRange": 1}, id="420p10-limited"),
    pytest.param("YUV422P8", {"_ColorRange": 0, "_SARNum": 4, "_SARDen": 3},
                 {"pix_fmt": "yuv422p", "color_range": "pc", "sample_aspect_ratio": "4:3"},
                 {"_ColorRange": 0, "_SARNum": 4, "_SARDen": 3, "_ChromaLocation": None}, id="422-full-sar"),
    pytest.param("GRAY8", {}, {"pix_fmt": "gray", "color_range": None},
                 {"_ColorRange": None, "_SARNum": None}, id="gray-nothing-stated"),
]


@needs_ffmpeg
@pytest.mark.parametrize("fmt, props, probed, read_back", PROPS_CASES)
def test_header_states_the_first_frames_properties(tmp_path, fmt, props, probed, read_back):
    script = tmp_path / "props.py"
    script.write_text(PROPS_SCRIPT)
    out = tmp_path / "out.y4m"
    args = [a for key, value in {"format": fmt, **props}.items() for a in ("-a", f"{key}={value}")]
    r = framehost_command("run", str(script), str(out), *args)
    assert r.returncode == 0, r.stderr.decode()
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=pix_fmt,color_range,chroma_location,sample_aspect_ratio", "-of", "json",
                            str(out)], capture_output=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    for key, value in probed.items():
        assert stream.get(key) == value, (key, stream)
    frame = vs.core.io.Y4MSource(str(out)).get_frame(2)
    for key, value in read_back.items():
        assert frame.props.get(key) == value, key


READ_STDIN = 'import framehost as vs\nvs.core.io.Y4MSource("-").set_output()\n'


def piped(producer, consumer):
    """Runs producer | consumer through a real pipe; both results."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    first = subprocess.Popen(producer, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    second = subprocess.run(consumer, stdin=first.stdout, capture_output=True, env=env)
    first.stdout.close()
    first_err = first.stderr.read()
    first.wait()
    return first, first_err, second


@needs_ffmpeg
@pytest.mark.parametrize("source", ['"-"', '"-", length=12'], ids=["whole-stream-first", "read-as-asked"])
def test_standard_input_from_ffmpeg_through_a_pipe(tmp_path, source):
    script = tmp_path / "read.py"
    script.write_text(READ_STDIN.replace('"-"', source))
    ffmpeg = ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "12",
              "-pix_fmt", "yuv420p", "-color_range", "pc", "-f", "yuv4mpegpipe"]
    reference = tmp_path / "reference.y4m"
    subprocess.run([*ffmpeg, str(reference)], check=True)
    out = tmp_path / "out.y4m"
    first, err, second = piped([*ffmpeg, "-"], [sys.executable, "-m", "framehost", "run", "-q", str(script), str(out)])
    assert first.returncode == 0, err.decode()
    assert second.returncode == 0, second.stderr.decode()
    ours, theirs = out.read_bytes(), reference.read_bytes()
    # The frames are ffmpeg's to the byte; the header keeps the range.
    assert ours[ours.index(b"\n"):] == theirs[theirs.index(b"\n"):]
    assert b" XCOLORRANGE=FULL" in ours[:ours.index(b"\n")]
    assert ours.count(b"FRAME\n") == 12


def test_our_own_output_piped_into_a_script_reading_standard_input(tmp_path):
    source = tmp_path / "source.py"
    source.write_text(textwrap.dedent("""
        import framehost as vs
        clip = vs.core.std.BlankClip(width=16, height=8, length=20, format=vs.YUV444P10, color=[1, 2, 1023])
        vs.core.std.SetFrameProp(clip, prop="_SARNum", intval=10).std.SetFrameProp(prop="_SARDen", intval=11) \\
            .set_output()
    """))
    reader = tmp_path / "read.py"
    reader.write_text(READ_STDIN + "print(vs.get_output().num_frames)\n")
    direct = tmp_path / "direct.y4m"
    assert framehost_command("run", "-q", str(source), str(direct)).returncode == 0
    out = tmp_path / "out.y4m"
    framehost = [sys.executable, "-m", "framehost", "run", "-q"]
    first, err, second = piped([*framehost, str(source), "-", "--y4m"], [*framehost, str(reader), str(out)])
    assert first.returncode == 0, err.decode()
    assert second.returncode == 0, second.stderr.decode()
    assert out.read_bytes() == direct.read_bytes()
    assert b"A10:11" in out.read_bytes()[:80]


def test_standard_input_that_is_not_y4m_is_refused(tmp_path):
    reader = tmp_path / "read.py"
    reader.write_text(READ_STDIN)
    r = framehost_command("run", str(reader), str(tmp_path / "out.y4m"), input=b"RIFF" + bytes(5000))
    assert r.returncode == 1
    assert ("Y4MSource: standard input is not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2 \")"
            in r.stderr.decode())
    assert not (tmp_path / "out.y4m").exists()


# Large outputs are handed to the disk as they are written, from where the
# file stood: in append mode after what it held, or after Python's bytes.
@pytest.mark.parametrize("width, height, length, mode", [
    (8, 4, 2, "wb"),
    (1920, 1080, 12, "wb"),  # 24 MB: several hand-offs
    (1920, 1080, 12, "ab"),
])
def test_output_to_a_file_keeps_what_python_buffered_first(tmp_path, width, height, length, mode):
    clip = vs.core.std.BlankClip(width=width, height=height, length=length, format=vs.GRAY8, color=[7])
    path = tmp_path / "out.raw"
    path.write_bytes(b"held")
    with open(path, mode) as f:
        f.write(b"lead")  # still in Python's buffer when the frames go to the descriptor
        clip.output(f)
        f.write(b"tail")
    held = b"held" if mode == "ab" else b""
    assert path.read_bytes() == held + b"lead" + bytes([7]) * (width * height * length) + b"tail"


def test_frames_of_many_short_rows_reach_a_pipe_whole(tmp_path):
    # Rows narrower than their stride go out one piece each: thousands per
    # frame, more than one system call takes, into a pipe that takes part.
    rng = np.random.default_rng(3)
    frames = [[rng.integers(0, 65536, (1500, 30), dtype=np.uint16) for _ in range(3)] for _ in range(4)]
    clip = vs.clip_from_arrays(frames, vs.YUV444P16, 25, 1)
    read, write = os.pipe()
    got = []
    reader = threading.Thread(target=lambda: got.append(b"".join(iter(lambda: os.read(read, 1 << 16), b""))))
    reader.start()
    with os.fdopen(write, "wb") as f:
        clip.output(f, y4m=True)
    reader.join()
    os.close(read)
    header = b"YUV4MPEG2 W30 H1500 F25:1 Ip A0:0 C444p16\n"
    assert got[0] == header + b"".join(b"FRAME\n" + b"".join(p.tobytes() for p in planes) for planes in frames)
