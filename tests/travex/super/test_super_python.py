"""Super and Finest from the Python package and from the framehost command:
the toolkit finds the host's API table in both settings."""

import os
import subprocess
import sys

import framehost as vs


def test_super_and_finest_from_python():
    core = vs.Core(threads=2)
    source = core.std.BlankClip(width=640, height=480, format=vs.YUV420PS, length=2, color=[0.25, 0.5, 0.5])
    sup = core.trvf.Super(source)
    assert (sup.width, sup.height) == (656, 2574)
    props = sup.get_frame(0).props
    assert [props[k] for k in ("Super_height", "Super_hpad", "Super_vpad", "Super_pel", "Super_modeyuv",
                               "Super_levels")] == [480, 8, 8, 2, 7, 8]
    assert "Super_pel" not in sup.get_frame(1).props
    finest = core.trvf.Finest(sup)
    assert (finest.width, finest.height) == (1312, 992)


def test_finest_from_the_command(tmp_path):
    script = tmp_path / "finest.py"
    script.write_text(
        "import framehost as vs\n"
        "c = vs.core.std.BlankClip(width=64, height=48, format=vs.YUV420PS, length=2)\n"
        "vs.core.trvf.Finest(vs.core.trvf.Super(c, pel=4)).set_output()\n")
    result = subprocess.run([sys.executable, "-m", "framehost", "info", str(script)], capture_output=True, text=True,
                            env=os.environ, timeout=120)
    assert result.returncode == 0, result.stderr
    # 4 · (64 + 16) × 4 · (48 + 16)
    assert "320x256" in result.stdout
