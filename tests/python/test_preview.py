"""framehost preview: one frame of any format as a PNG, and its failures as
one line each with nothing left behind."""

import re
import textwrap

import numpy as np
import pytest

from conftest import framehost_command, read_png

SCRIPT = textwrap.dedent("""
    import framehost as vs
    core = vs.core
    kind = args.get("kind", "YUV420P8")
    # One colour, so that chroma subsampling loses nothing and every format shows the same picture.
    rgb = core.std.BlankClip(width=64, height=48, format=vs.RGB24, color=[200, 100, 50], length=3)
    if kind == "vectors":
        clip = core.trvf.Analyze(core.trvf.Super(core.resize.Point(rgb, format=vs.YUV420PS, matrix="709")))
    elif kind == "failing":
        clip = core.resize.Point(core.std.BlankClip(format=vs.YUV420P8, length=3), format=vs.RGB24)
    elif kind == "broken":
        clip = nothing_here
    elif kind == "untold-matrix":
        # Frames that do not say their matrix are read with the one usual for their size (170m up to 576 lines).
        clip = core.std.RemoveFrameProps(core.resize.Point(rgb, format=vs.YUV420P8, matrix="170m"), props=["_Matrix"])
    else:
        fmt = core.get_video_format(getattr(vs, kind))
        clip = core.resize.Point(rgb, format=fmt, **({} if fmt.color_family == vs.RGB else {"matrix": "709"}))
    print("the script's own line")
    clip.set_output()
""")


@pytest.fixture
def folders(tmp_path):
    """(script, work): the script in a folder of its own, the command run in work."""
    (tmp_path / "scripts").mkdir()
    script = tmp_path / "scripts" / "pic.py"
    script.write_text(SCRIPT)
    work = tmp_path / "work"
    work.mkdir()
    return script, work


def preview(script, work, *args):
    return framehost_command("preview", str(script), *args, cwd=work)


@pytest.mark.parametrize("args, code, said, left", [
    pytest.param([], 0, r"wrote   pic-0.png \(frame 0 of output 0\)", {"pic-0.png"}, id="default-frame-and-name"),
    pytest.param(["--frame", "2"], 0, r"wrote   pic-2.png \(frame 2 of output 0\)", {"pic-2.png"}, id="frame"),
    pytest.param(["--out", "named.png"], 0, r"wrote   named.png \(frame 0 of output 0\)", {"named.png"}, id="out"),
    pytest.param(["--out", "NAMED.PNG"], 0, r"wrote   NAMED.PNG \(frame 0 of output 0\)", {"NAMED.PNG"},
                 id="out-any-case"),
    pytest.param(["--out", "x.jpg"], 1, "framehost: error: x.jpg: framehost preview writes PNG; name the file .png",
                 set(), id="not-png"),
    pytest.param(["--frame", "3"], 1, r"framehost: error: frame 3 is outside the clip \(0 ... 2\)", set(),
                 id="past-the-end"),
    pytest.param(["--frame", "-1"], 1, r"framehost: error: frame -1 is outside the clip \(0 ... 2\)", set(),
                 id="negative"),
    pytest.param(["--node", "1"], 1, "framehost: error: the script sets no output 1", set(), id="no-such-output"),
    pytest.param(["-a", "kind=vectors"], 1,
                 "framehost: error: output 0 is a motion vector clip, not a picture; framehost view draws its vectors",
                 set(), id="vector-clip"),
    pytest.param(["-a", "kind=failing"], 1, r"framehost: error: frame 0 of resize\.Point: converting "
                 r"YUV to RGB needs matrix_in .*", set(), id="frame-error"),
    pytest.param(["-a", "kind=broken"], 1, "framehost: error: NameError: name 'nothing_here' is not defined", set(),
                 id="script-error"),
    pytest.param(["--out", "folder.png"], 1, "framehost: error: cannot write folder.png: it is a folder",
                 {"folder.png"}, id="folder-as-out"),
])
def test_preview_commands(folders, args, code, said, left):
    script, work = folders
    if "folder.png" in args:
        (work / "folder.png").mkdir()
    r = preview(script, work, *args)
    assert r.returncode == code, r.stderr.decode()
    # What the script prints goes to standard error, before the command's own line.
    lines = [line for line in (r.stdout if code == 0 else r.stderr).decode().splitlines()
             if line != "the script's own line"]
    assert lines and re.fullmatch(said, lines[0]), lines
    assert code != 0 or len(lines) == 1, lines
    assert "Traceback" not in r.stderr.decode()
    assert {p.name for p in work.iterdir()} == left
    assert [p.name for p in script.parent.iterdir()] == ["pic.py"]


def test_a_missing_script_is_one_line(folders):
    script, work = folders
    r = preview(script.parent / "absent.py", work)
    assert r.returncode == 1
    assert r.stderr.decode().splitlines() == [f"framehost: error: no script at {script.parent / 'absent.py'}"]
    assert list(work.iterdir()) == []


@pytest.mark.parametrize("kind", ["YUV420P8", "YUV420P10", "YUV444P16", "YUV444PS", "YUV420PH", "YUV410P8",
                                  "RGB24", "RGB48", "RGBS", "RGBH", "untold-matrix"])
def test_every_format_shows_the_same_picture(folders, kind):
    script, work = folders
    r = preview(script, work, "-a", f"kind={kind}", "--out", "out.png")
    assert r.returncode == 0, r.stderr.decode()
    pixels = read_png(work / "out.png")
    assert pixels.shape == (48, 64, 3)
    assert np.abs(pixels.astype(int) - [200, 100, 50]).max() <= 1, pixels[0, 0]


@pytest.mark.parametrize("kind", ["GRAY8", "GRAY16", "GRAYS", "GRAYH"])
def test_gray_shows_its_luma_in_every_channel(folders, kind):
    script, work = folders
    assert preview(script, work, "-a", f"kind={kind}", "--out", "out.png").returncode == 0
    pixels = read_png(work / "out.png")
    luma = 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50  # BT.709, the script's matrix
    assert np.abs(pixels.astype(float) - luma).max() <= 1, pixels[0, 0]
