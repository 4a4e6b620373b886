"""`cmake --install` into a temporary prefix, moved to another folder after
installing: the package, its plugins and the `framehost` command must work
from there alone, with nothing of the build or source tree loaded."""

import json
import os
import subprocess
import textwrap

import numpy as np
import pytest

BUILD = os.environ["FH_BUILD_DIR"]
SOURCE = os.environ["FH_SOURCE_DIR"]
SITE = os.environ["FH_PYTHON_INSTALL_DIR"]
VERSION = os.environ["FH_VERSION"]
PLUGINS = {"trvf", "sp", "glyphon", "kerno", "dct", "lissar"}


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("install")
    staged = root / "staged"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(staged)], check=True, stdout=subprocess.DEVNULL)
    # Whatever the install wrote must not depend on the prefix it was given.
    moved = root / "elsewhere" / "deeper"
    moved.parent.mkdir()
    staged.rename(moved)
    return moved


@pytest.fixture
def far(tmp_path):
    """A working folder and a clean environment: no PYTHONPATH, no plugin path."""
    home = tmp_path / "home"
    home.mkdir()
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
    return tmp_path, env


def run(command, cwd, env):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, f"{command} failed:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def test_layout_and_relative_search_paths(prefix):
    library = prefix / "lib/framehost/libframehost.so"
    plugins = sorted(p.name for p in (prefix / "lib/framehost/plugins").iterdir())
    package = prefix / SITE / "framehost"
    extensions = list(package.glob("_framehost*.so"))
    assert library.is_file()
    assert len(plugins) == len(PLUGINS), plugins
    assert (package / "__init__.py").is_file() and len(extensions) == 1
    assert (package / "reference" / "kerno.Dilate.md").is_file()
    assert os.access(prefix / "bin/framehost", os.X_OK)
    for elf in [library, *extensions, *(prefix / "lib/framehost/plugins").iterdir()]:
        dynamic = subprocess.run(["readelf", "-d", str(elf)], capture_output=True, text=True, check=True).stdout
        for line in dynamic.splitlines():
            if "(RPATH)" in line or "(RUNPATH)" in line:
                paths = line.split("[", 1)[1].rstrip("]").split(":")
                assert all(p.startswith("$ORIGIN") for p in paths), f"{elf.name}: {line.strip()}"


def test_import_from_the_prefix_loads_only_installed_files(prefix, far):
    folder, env = far
    env["PYTHONPATH"] = str(prefix / SITE)
    probe = textwrap.dedent("""
        import json
        import framehost as vs
        core = vs.core
        plugins = {p.namespace: p.path for p in core.plugins() if p.path}
        maps = sorted({line.split()[-1] for line in open("/proc/self/maps") if "/" in line})
        print(json.dumps({"package": vs.__file__, "plugins": plugins, "maps": maps}))
    """)
    seen = json.loads(run(["/usr/bin/python3", "-c", probe], folder, env))
    assert seen["package"].startswith(str(prefix) + "/")
    assert PLUGINS <= set(seen["plugins"]), seen["plugins"]
    for namespace in PLUGINS:
        assert seen["plugins"][namespace].startswith(str(prefix / "lib/framehost/plugins") + "/")
    trees = [os.path.realpath(BUILD) + "/", os.path.realpath(SOURCE) + "/"]
    assert [m for m in seen["maps"] if any(m.startswith(t) for t in trees)] == []


def read_y4m_gray(path):
    data = path.read_bytes()
    header, rest = data.split(b"\n", 1)
    fields = {f[:1]: f[1:] for f in header.split()[1:]}
    width, height = int(fields[b"W"]), int(fields[b"H"])
    frames = []
    while rest:
        marker, rest = rest.split(b"\n", 1)
        assert marker.startswith(b"FRAME")
        frames.append(np.frombuffer(rest[:width * height], np.uint8).reshape(height, width))
        rest = rest[width * height:]
    return frames


def test_installed_command_runs_an_installed_plugin(prefix, far):
    folder, env = far
    script = folder / "dilate.py"
    script.write_text(textwrap.dedent("""
        import numpy as np
        import framehost as vs
        plane = np.zeros((12, 16), np.uint8)
        plane[5, 6] = 200
        clip = vs.clip_from_arrays([[plane]], vs.GRAY8)
        clip.kerno.Dilate(size=3).set_output()
    """))
    assert run([str(prefix / "bin/framehost"), "--version"], folder, env) == f"framehost {VERSION}\n"
    run([str(prefix / "bin/framehost"), "run", "-q", "dilate.py", "out.y4m"], folder, env)
    expected = np.zeros((12, 16), np.uint8)
    expected[4:7, 5:8] = 200
    frames = read_y4m_gray(folder / "out.y4m")
    assert len(frames) == 1
    np.testing.assert_array_equal(frames[0], expected)
