"""Every code block of the README runs as written, in README order, in one
temporary folder that holds what the README assumes a user has: the
examples and the build (links to the checkout's), `video.mkv` and
`noisy.mkv`, with this build's `framehost` first on PATH and HOME in that
folder, so that nothing is installed or cached outside it.

The fence's language says how a block runs:
  python   through /usr/bin/python3; "```python NAME.py" also keeps the
           block as NAME.py for the blocks after it;
  sh       through bash, stopping at the first failing command;
  console  not run: commands that need root or the network (apt-get, sudo,
           a remote cluster), that run until stopped (framehost view), or
           that take minutes (the build, test and benchmark commands).
Any other language, and any indented code block, fails the test, so that
no example escapes it.
"""

import os
import re
import subprocess
import sys

import pytest

import framehost as vs
from conftest import needs_ffmpeg

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(ROOT, "README.md")
FENCE = re.compile(r"^```(\S*)[ \t]*(\S*)[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)
RUNS = {"python", "sh"}
# <build>/bin/framehost, beside the package in <build>/python.
COMMAND_FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(vs.__file__)))), "bin")


def read_blocks():
    """(line, language, name, text) of every fenced block."""
    text = open(README, encoding="utf-8").read()
    return [(text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2), m.group(3)) for m in FENCE.finditer(text)]


def indented_blocks():
    """Lines that open an indented code block (four spaces after a blank line, outside fences)."""
    lines = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), open(README, encoding="utf-8").read()).split("\n")
    return [i + 1 for i in range(1, len(lines)) if lines[i].startswith("    ") and not lines[i - 1].strip()]


BLOCKS = read_blocks()


def test_every_block_says_how_it_runs():
    assert indented_blocks() == [], "indented code blocks: fence them with python, sh or console"
    assert [(line, lang) for line, lang, _, _ in BLOCKS if lang not in RUNS | {"console"}] == []
    assert any(lang in RUNS for _, lang, _, _ in BLOCKS)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    if not os.path.exists(os.path.join(COMMAND_FOLDER, "framehost")):
        pytest.skip("needs the build tree's framehost command")
    work = tmp_path_factory.mktemp("readme")
    os.symlink(os.path.abspath(os.path.join(ROOT, "examples")), work / "examples")
    os.symlink(os.path.dirname(COMMAND_FOLDER), work / "build")
    for name, noise in (("video.mkv", ""), ("noisy.mkv", ",noise=alls=12:allf=t")):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v",
                        "30", "-vf", "format=yuv420p" + noise, "-c:v", "ffv1", str(work / name)], check=True)
    return work


@needs_ffmpeg
@pytest.mark.skipif("ffms2" not in dir(vs.core), reason="the README's videos open through ffms2 (libffms2-5)")
@pytest.mark.parametrize("line, language, name, text",
                         [b for b in BLOCKS if b[1] in RUNS], ids=[f"line-{b[0]}-{b[1]}" for b in BLOCKS if b[1] in RUNS])
def test_block_runs_as_written(folder, line, language, name, text):
    env = dict(os.environ, PATH=COMMAND_FOLDER + os.pathsep + os.environ.get("PATH", ""),
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p), HOME=str(folder))
    env.pop("XDG_CACHE_HOME", None)
    if language == "python":
        path = folder / (name or f"block-{line}.py")
        path.write_text(text)
        command = ["/usr/bin/python3", str(path)]
    else:
        command = ["bash", "-e", "-o", "pipefail", "-c", text]
    r = subprocess.run(command, cwd=folder, env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
    assert r.returncode == 0, f"README line {line}:\n{text}\n{r.stderr.decode()[-3000:]}"
