"""The framehost command: run (files, standard output, Y4M read back by
ffprobe, frame ranges, script arguments), info, plugins and failures."""

import json
import os
import re
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import framehost as vs
from conftest import framehost_command, needs_ffmpeg, read_png

SCRIPT = textwrap.dedent("""
    import numpy as np
    import framehost as vs

    count = int(args.get("count", "10"))
    rng = np.random.default_rng(5)
    frames = [[rng.integers(0, 256, (24, 32), dtype=np.uint8),
               rng.integers(0, 256, (12, 16), dtype=np.uint8),
               rng.integers(0, 256, (12, 16), dtype=np.uint8)] for _ in range(count)]
    clip = vs.clip_from_arrays(frames, vs.YUV420P8, 30000, 1001)
    clip = vs.core.resize.Bilinear(clip, width=48, height=36)
    clip.set_output()
    clip[::2].set_output(1)
    print("a line of the script's own, never in the video")
""")


@pytest.fixture
def script(tmp_path):
    path = tmp_path / "ten.py"
    path.write_text(SCRIPT)
    return path


def expected_frames(script_path, node=0, count="10"):
    from framehost.scripts import run_script
    clip = run_script(str(script_path), {"count": count})[node]
    return [b"".join(np.asarray(f[p]).tobytes() for p in range(3))
            for f in (clip.get_frame(n) for n in range(clip.num_frames))]


def test_run_writes_exactly_the_frames_get_frame_returns(script, tmp_path):
    out = tmp_path / "out.raw"
    r = framehost_command("run", str(script), str(out))
    assert r.returncode == 0, r.stderr.decode()
    assert out.read_bytes() == b"".join(expected_frames(script))
    assert "Frame 10/10" in r.stderr.decode()


@needs_ffmpeg
def test_run_y4m_is_read_back_by_ffprobe(script, tmp_path):
    out = tmp_path / "out.y4m"
    r = framehost_command("run", str(script), str(out), "--y4m")
    assert r.returncode == 0, r.stderr.decode()
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,r_frame_rate,nb_read_frames,pix_fmt", "-of", "json", str(out)],
                           capture_output=True, check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    assert (stream["width"], stream["height"], stream["r_frame_rate"], stream["nb_read_frames"],
            stream["pix_fmt"]) == (48, 36, "30000/1001", "10", "yuv420p")
    frames = expected_frames(script)
    body = out.read_bytes().split(b"\n", 1)[1]
    assert body == b"".join(b"FRAME\n" + f for f in frames)


@pytest.mark.parametrize("extra, node, frames", [
    pytest.param([], 0, slice(None), id="everything"),
    pytest.param(["--start", "3", "--end", "6"], 0, slice(3, 7), id="range-inclusive"),
    pytest.param(["--node", "1"], 1, slice(None), id="second-output"),
    pytest.param(["--requests", "1"], 0, slice(None), id="one-request"),
    pytest.param(["-a", "count=4"], 0, slice(None), id="script-argument"),
])
def test_run_to_standard_output(script, extra, node, frames):
    r = framehost_command("run", str(script), "-", *extra)
    assert r.returncode == 0, r.stderr.decode()
    count = "4" if "count=4" in extra else "10"
    assert r.stdout == b"".join(expected_frames(script, node, count)[frames])
    assert "a line of the script's own" in r.stderr.decode()


@pytest.mark.parametrize("body, args, message", [
    pytest.param("raise vs.Error('custom failure')", [], "framehost: error: custom failure", id="script-error"),
    pytest.param("pass", [], "framehost: error: the script sets no output", id="no-output"),
    pytest.param("vs.core.std.BlankClip(length=3).set_output(2)", [], "the script sets no output 0",
                 id="wrong-output"),
    pytest.param("vs.core.std.BlankClip(length=3).set_output()", ["--end", "3"],
                 "the frame range 0 ... 3 is not inside the clip (0 ... 2)", id="bad-range"),
    pytest.param("vs.core.std.BlankClip(length=3, format=vs.RGB24).set_output()", ["--y4m"],
                 "Y4M cannot carry RGB24", id="y4m-format"),
    pytest.param("vs.core.std.BlankClip(length=3).set_output()", ["-a", "novalue"], "-a expects key=value",
                 id="bad-pair"),
    pytest.param("1/0", [], "ZeroDivisionError", id="python-exception"),
])
def test_run_failures_print_the_error_and_exit_non_zero(tmp_path, body, args, message):
    path = tmp_path / "bad.py"
    path.write_text("import framehost as vs\n" + body + "\n")
    r = framehost_command("run", str(path), "-", *args)
    assert r.returncode != 0
    assert message in r.stderr.decode()


def test_info_describes_every_output(script):
    r = framehost_command("info", str(script))
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().splitlines() == [
        "Output 0: 48x36, YUV420P8, 10 frames, 30000/1001 fps (0.334 s)",
        "Output 1: 48x36, YUV420P8, 5 frames, 15000/1001 fps (0.334 s)",  # every other frame, same duration
    ]


def test_plugins_lists_namespaces_and_signatures():
    r = framehost_command("plugins")
    assert r.returncode == 0, r.stderr.decode()
    text = r.stdout.decode()
    assert "    Trim(clip:vnode;first:int:opt;last:int:opt;length:int:opt;) -> clip:vnode;" in text
    assert any(line.startswith("resize  org.framehost.resize") for line in text.splitlines())
    assert "    Lanczos(clip:vnode;width:int:opt;" in text


def small_video(folder, size):
    """Eight frames of testsrc2 at 25 fps, lossless."""
    video = folder / "in.mkv"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={size[0]}x{size[1]}:rate=25",
                    "-frames:v", "8", "-pix_fmt", "yuv420p", "-c:v", "ffv1", str(video)], check=True)
    return video


def probe_stream(path, entries):
    """ffprobe's stream entries of a file (frames counted)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", f"stream={entries}",
                            "-of", "json", str(path)], capture_output=True, check=True)
    return json.loads(probe.stdout)["streams"][0]


def assert_labelled(png, labels, size):
    """Every panel of the picture carries its label exactly as glyphon draws it on a frame of the panel's size."""
    pixels = read_png(png)
    for i, label in enumerate(labels):
        black = vs.core.std.BlankClip(width=size[0], height=size[1], format=vs.RGB24, length=1)
        drawn = vs.core.glyphon.Text(black, text=label, alignment=8).get_frame(0)
        want = np.dstack([np.asarray(drawn[p]) for p in range(3)])
        cells = want.any(axis=2)  # the character cells glyphon paints
        panel = pixels[:, i * size[0]:(i + 1) * size[0]]
        assert cells.any() and np.array_equal(panel[cells], want[cells]), label


@needs_ffmpeg
@pytest.mark.parametrize("own_video", [True, False], ids=["given-video", "generated-sample"])
def test_demo_writes_y4m_and_side_by_side_png(tmp_path, own_video):
    args = ["demo", "--frames", "5", "--out-dir", str(tmp_path / "out")]
    size = (640, 360)
    if own_video:
        size = (96, 64)
        args.insert(1, str(small_video(tmp_path, size)))
    r = framehost_command(*args, cwd=tmp_path)
    assert r.returncode == 0, r.stderr.decode()
    y4m, png = tmp_path / "out" / "out.y4m", tmp_path / "out" / "out.png"
    assert f"wrote   {y4m}" in r.stdout.decode() and f"wrote   {png}" in r.stdout.decode()
    stream = probe_stream(y4m, "width,height,nb_read_frames")
    assert (stream["width"], stream["height"], stream["nb_read_frames"]) == (size[0], size[1], "5")
    stream = probe_stream(png, "width,height,codec_name")
    # The generated sample also shows its clean picture, and the demo reports the gain.
    labels = ("original", "processed") if own_video else ("noisy", "denoised", "clean")
    assert (stream["codec_name"], stream["width"], stream["height"]) == ("png", len(labels) * size[0], size[1])
    assert_labelled(png, labels, size)
    if not own_video:
        assert "PSNR    (luma, against the clean picture)" in r.stdout.decode()


@needs_ffmpeg
@pytest.mark.parametrize("own_video", [True, False], ids=["given-video", "generated-sample"])
def test_demo_retime_doubles_the_rate_and_shows_blend_beside_flowfps(tmp_path, own_video):
    args = ["demo", "--retime", "--frames", "6", "--out-dir", str(tmp_path / "out")]
    size = (640, 360)
    if own_video:
        size = (96, 64)
        args.insert(1, str(small_video(tmp_path, size)))
    r = framehost_command(*args, cwd=tmp_path)
    assert r.returncode == 0, r.stderr.decode()
    y4m, png = tmp_path / "out" / "retimed.y4m", tmp_path / "out" / "retimed.png"
    assert f"wrote   {y4m}" in r.stdout.decode() and f"wrote   {png}" in r.stdout.decode()
    stream = probe_stream(y4m, "width,height,nb_read_frames,r_frame_rate")
    # Six frames doubled: five new ones between them, at twice the rate.
    rate = "50/1" if own_video else "60/1"
    assert (stream["width"], stream["height"], stream["nb_read_frames"], stream["r_frame_rate"]) == (
        size[0], size[1], "11", rate)
    stream = probe_stream(png, "width,height,codec_name")
    # Blend and FlowFPS, and the true frame for the generated sample.
    labels = ("blend", "FlowFPS") if own_video else ("blend", "FlowFPS", "true frame")
    assert (stream["codec_name"], stream["width"], stream["height"]) == ("png", len(labels) * size[0], size[1])
    assert_labelled(png, labels, size)
    if not own_video:
        line = next(l for l in r.stdout.decode().splitlines() if l.startswith("PSNR"))
        blend, flow = (float(w) for w in line.replace(" dB", "").replace(",", "").split()[-3::2])
        assert flow > blend + 2, line


OUTPUT_SCRIPTS = {
    "fine": "vs.core.std.BlankClip(width=16, height=16, format=vs.YUV420P8, length=4).set_output()",
    "float": "vs.core.std.BlankClip(width=16, height=16, format=vs.YUV420PS, length=4).set_output()",
    # Frames 0 ... 4 convert, frame 5 fails: no matrix to convert it with.
    "fails-at-5": textwrap.dedent("""
        yuv = vs.core.std.BlankClip(width=16, height=16, format=vs.YUV420P8, length=10)
        good = vs.core.resize.Point(yuv, format=vs.RGB24, matrix_in="709")
        (good[:5] + vs.core.resize.Point(yuv, format=vs.RGB24)[5:]).set_output()
    """),
    # Output frame 0 is frame 7 of the conversion that fails.
    "fails-from-7": textwrap.dedent("""
        yuv = vs.core.std.BlankClip(width=16, height=16, format=vs.YUV420P8, length=10)
        vs.core.resize.Point(yuv, format=vs.RGB24)[7:].set_output()
    """),
}


@pytest.mark.parametrize("name, script, extra, code, message, left", [
    pytest.param("out.mp4", "fine", [], 1, "name the file .y4m or .raw, or say --y4m or --raw", {}, id="unknown-ext"),
    pytest.param("OUT.Y4M", "fine", [], 0, None, {"OUT.Y4M": len(b"YUV4MPEG2 W16 H16 F24:1 Ip A0:0 C420jpeg\n") + 4 * (6 + 384)}, id="y4m-any-case"),
    pytest.param("out.mp4", "fine", ["--raw"], 0, None, {"out.mp4": 4 * 384}, id="raw-said"),
    pytest.param("out", "fine", [], 0, None, {"out": 4 * 384}, id="no-ext-raw"),
    pytest.param("out.y4m", "float", [], 1, "Y4M cannot carry YUV420PS", {}, id="format-before-file"),
    pytest.param("out.raw", "fails-at-5", [], 1, "needs matrix_in", {}, id="failed-run-no-file"),
    pytest.param("out.raw", "fails-at-5", ["--keep-partial"], 1, "needs matrix_in", {"out.raw": 5 * 768},
                 id="keep-partial"),
])
def test_run_leaves_a_file_only_when_complete(tmp_path, name, script, extra, code, message, left):
    path = tmp_path / "script.py"
    path.write_text("import framehost as vs\n" + OUTPUT_SCRIPTS[script] + "\n")
    work = tmp_path / "work"
    work.mkdir()
    r = framehost_command("run", str(path), str(work / name), "-q", *extra)
    assert r.returncode == code, r.stderr.decode()
    if message:
        assert message in r.stderr.decode()
    assert {p.name: p.stat().st_size for p in work.iterdir()} == left


@pytest.mark.parametrize("body, out, lines", [
    pytest.param(None, "-", ["framehost: error: no script at {script}"], id="missing-script"),
    pytest.param("x = 1\nclip = nothing_here\n", "-",
                 ["framehost: error: NameError: name 'nothing_here' is not defined",
                  '  File "{script}", line 3, in <module>', "    clip = nothing_here", r" +\^+"], id="script-line"),
    pytest.param(OUTPUT_SCRIPTS["fails-at-5"], "out.raw",
                 [r"framehost: error: frame 5 of resize\.Point: converting YUV to RGB.*"],
                 id="frame-and-filter"),
    pytest.param(OUTPUT_SCRIPTS["fails-from-7"], "out.raw",
                 [r"framehost: error: frame 0: frame 7 of resize\.Point: converting YUV to RGB.*"],
                 id="output-frame-and-filters-frame"),
    pytest.param(OUTPUT_SCRIPTS["fine"], "folder", ["framehost: error: cannot write {work}/folder: it is a folder"],
                 id="folder-as-output"),
])
def test_run_errors_are_the_users_own_lines(tmp_path, body, out, lines):
    script = tmp_path / "script.py"
    if body is not None:
        script.write_text("import framehost as vs\n" + body)
    work = tmp_path / "work"
    (work / "folder").mkdir(parents=True)
    r = framehost_command("run", str(script), out if out == "-" else str(work / out), "-q")
    assert r.returncode == 1
    said = r.stderr.decode().splitlines()
    patterns = [line.format(script=re.escape(str(script)), work=re.escape(str(work))) for line in lines]
    assert len(said) == len(patterns) and all(re.fullmatch(p, line) for p, line in zip(patterns, said)), said
    assert [p.name for p in work.iterdir()] == ["folder"]


def test_run_starts_without_numpy(tmp_path):
    # numpy's import costs a tenth of a second, more than a short run's own work.
    script = tmp_path / "script.py"
    script.write_text("import sys\nimport framehost as vs\nprint('numpy' in sys.modules)\n"
                      "vs.core.std.BlankClip(length=1).set_output()\n")
    r = framehost_command("run", str(script), "-q")
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode().split() == ["False"]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_a_full_disk_is_one_line(tmp_path):
    script = tmp_path / "script.py"
    script.write_text("import framehost as vs\n" + OUTPUT_SCRIPTS["fine"] + "\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with open("/dev/full", "wb") as full:
        r = subprocess.run([sys.executable, "-m", "framehost", "run", str(script), "-", "-q"], stdout=full,
                           stderr=subprocess.PIPE, env=env)
    assert r.returncode == 1
    assert r.stderr.decode().splitlines() == ["framehost: error: cannot write to standard output: No space left on device"]


def test_ctrl_c_exits_130_with_one_line_and_no_file(tmp_path):
    script = tmp_path / "script.py"
    script.write_text(textwrap.dedent("""
        import framehost as vs
        clip = vs.core.std.BlankClip(width=1920, height=1080, format=vs.RGB24, length=100000)
        vs.core.resize.Spline36(clip, width=1280, height=720, format=vs.YUV444P16, matrix="709").set_output()
    """))
    out = tmp_path / "work" / "out.raw"
    out.parent.mkdir()
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.Popen([sys.executable, "-m", "framehost", "run", str(script), str(out), "--requests", "1"],
                            stderr=subprocess.PIPE, env=env)
    said = b""
    while b"Frame 2" not in said:
        chunk = os.read(proc.stderr.fileno(), 4096)
        assert chunk, said
        said += chunk
    proc.send_signal(signal.SIGINT)
    said += proc.stderr.read()
    assert proc.wait(timeout=30) == 130
    assert said.decode().rstrip().splitlines()[-1] == "framehost: interrupted"
    assert "Traceback" not in said.decode()
    assert list(out.parent.iterdir()) == []


def test_version_is_the_projects():
    cmake = open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")).read()
    assert f"project(framehost VERSION {vs.__version__} " in cmake
    r = framehost_command("--version")
    assert r.returncode == 0 and r.stdout.decode().strip() == f"framehost {vs.__version__}"
