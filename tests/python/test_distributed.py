"""Rendering on a local Dask cluster: the same bytes as one process across
segment edges, a worker killed mid-run, script errors, the command line and
--encode."""

import io
import logging
import os
import signal
import socket
import subprocess
import textwrap

import distributed
import pytest

import framehost as vs
from framehost.scripts import run_script
from framehost.distributed import render
from conftest import framehost_command, needs_ffmpeg

SCRIPTS = {
    # Temporal radius 2: frames next to a segment edge read frames of the neighbouring segments.
    "denoise": """
        import numpy as np
        import framehost as vs

        count = int(args.get("count", "24"))
        rng = np.random.default_rng(3)
        scene = rng.random((96, 128), dtype=np.float32)
        frames = []
        for n in range(count):
            y = np.roll(scene, (n, 2 * n), axis=(0, 1))[:48, :64]
            y = y + rng.normal(0, 0.05, y.shape).astype(np.float32)
            uv = [rng.normal(0, 0.05, (24, 32)).astype(np.float32) for _ in range(2)]
            frames.append([y.astype(np.float32)] + uv)
        clip = vs.clip_from_arrays(frames, vs.YUV420PS, 25)
        sup = vs.core.trvf.Super(clip, pel=2)
        vectors = vs.core.trvf.Analyze(sup, radius=2, overlap=4)
        vs.core.trvf.Degrain(clip, sup, vectors, thsad=[1200], thscd1=4800).set_output()
        clip.set_output(1)
    """,
    "std": """
        import numpy as np
        import framehost as vs

        count = int(args.get("count", "30"))
        rng = np.random.default_rng(5)
        frames = [[rng.integers(0, 256, (24, 32), dtype=np.uint8),
                   rng.integers(0, 256, (12, 16), dtype=np.uint8),
                   rng.integers(0, 256, (12, 16), dtype=np.uint8)] for _ in range(count)]
        clip = vs.core.resize.Bilinear(vs.clip_from_arrays(frames, vs.YUV420P8, 30000, 1001), width=48, height=36)
        prev, nxt = clip[0] + clip[:-1], clip[1:] + clip[-1]
        print("the script's own line, never in the output")
        vs.core.std.Expr([clip, prev, nxt], expr=["x 2 * y + z + 4 /"]).set_output()
    """,
}


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, memory_limit=0, silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster, set_as_default=False) as c:
            yield c


@pytest.fixture
def scripts(tmp_path):
    paths = {}
    for name, text in SCRIPTS.items():
        paths[name] = tmp_path / f"{name}.py"
        paths[name].write_text(textwrap.dedent(text))
    return paths


def one_process(path, y4m=False, start=0, end=None, node=0, args=None):
    clip = run_script(str(path), args)[node]
    out = io.BytesIO()
    clip.output(out, y4m=y4m, start=start, end=clip.num_frames if end is None else end + 1)
    return out.getvalue()


@pytest.mark.parametrize("name, options", [
    pytest.param("denoise", dict(segment=5), id="denoise-radius-2-over-edges"),
    pytest.param("denoise", dict(segment=7, start=3, end=20), id="denoise-range"),
    pytest.param("denoise", dict(), id="denoise-default-segment"),
    pytest.param("std", dict(segment=4, y4m=True), id="std-y4m"),
    pytest.param("std", dict(segment=1, start=29), id="std-last-frame"),
])
def test_same_bytes_as_one_process(client, scripts, tmp_path, name, options):
    out = tmp_path / "out.bin"
    render(scripts[name], out, client=client, **options)
    expected = one_process(scripts[name], **{k: v for k, v in options.items() if k != "segment"})
    assert out.read_bytes() == expected
    if name == "denoise":
        assert expected != one_process(scripts[name], node=1, **{k: v for k, v in options.items() if k != "segment"})


def test_script_text_and_arguments_reach_the_workers(client, scripts):
    out = io.BytesIO()
    render(scripts["std"].read_text(), out, client=client, args={"count": "9"}, segment=2, y4m=True)
    assert out.getvalue() == one_process(scripts["std"], y4m=True, args={"count": "9"})


def test_a_worker_killed_mid_run_loses_nothing(client, scripts, tmp_path):
    pids = client.run(os.getpid)
    killed = []

    def kill_a_busy_worker(done, total, in_flight, workers):
        if done and not killed:
            busy = [address for address, keys in client.processing().items() if keys and address in pids]
            if busy:
                os.kill(pids[busy[0]], signal.SIGKILL)
                killed.append(busy[0])

    out = tmp_path / "out.bin"
    render(scripts["denoise"], out, client=client, args={"count": "60"}, segment=3,
           progress_update=kill_a_busy_worker)
    assert killed
    assert out.read_bytes() == one_process(scripts["denoise"], args={"count": "60"})
    client.wait_for_workers(3, timeout=30)


@pytest.mark.parametrize("text, line, message", [
    ("import framehost as vs\n\nclip = nothing_here\n", 3, "NameError: name 'nothing_here' is not defined"),
    ("import framehost as vs\nc = vs.core.std.BlankClip(format=vs.YUV420PS)\nvs.core.trvf.Super(c, pel=3)\n", 3,
     "Super: pel must be 1, 2, or 4."),
    ("import framehost as vs\nx = (\n", 2, "SyntaxError: '(' was never closed"),
    ("import framehost as vs\n", None, "the script sets no output"),
])
def test_a_script_error_stops_the_run_with_its_message_and_no_file(client, tmp_path, text, line, message):
    path = tmp_path / "bad.py"
    path.write_text(text)
    with pytest.raises(vs.Error) as error:
        render(path, tmp_path / "out.y4m", client=client)
    said = str(error.value)
    assert message in said
    if line is not None:
        assert said.startswith(message) and f'File "{path}", line {line}' in said
    assert os.listdir(tmp_path) == ["bad.py"]


def test_command_line_on_a_local_cluster(scripts, tmp_path):
    r = framehost_command("run", str(scripts["std"]), "-", "--y4m", "--cluster", "local:2", "--segment", "3")
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout == one_process(scripts["std"], y4m=True)
    said = r.stderr.decode()
    assert "Frame 30/30" in said and "segments in flight, 2 workers" in said
    assert "the script's own line" in said


def _closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("extra, message", [
    pytest.param(["--cluster", f"tcp://127.0.0.1:{_closed_port()}"], "no Dask scheduler answers at tcp://127.0.0.1:",
                 id="unreachable"),
    pytest.param(["--cluster", "local:0"], "local:N needs a number of workers", id="no-workers"),
    pytest.param(["--encode", "-c:v ffv1"], "--segment and --encode need --cluster", id="encode-alone"),
    pytest.param(["--cluster", "local:1", "--encode", "-c:v ffv1"], "--encode needs an output file name", id="encode-raw"),
])
def test_command_line_refusals_are_one_line(scripts, tmp_path, extra, message):
    out = tmp_path / "out"
    r = framehost_command("run", str(scripts["std"]), str(out), *extra)
    lines = r.stderr.decode().strip().splitlines()
    assert r.returncode == 1
    assert len(lines) == 1 and lines[0].startswith("framehost: error: ") and message in lines[0], lines
    assert not out.exists()


@needs_ffmpeg
def test_encoded_segments_join_into_the_same_frames(client, scripts, tmp_path):
    out = tmp_path / "out.mkv"
    render(scripts["std"], out, client=client, segment=7, encode="-c:v ffv1")
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                             capture_output=True, check=True).stdout
    assert decoded == one_process(scripts["std"])
    assert sorted(os.listdir(tmp_path)) == ["denoise.py", "out.mkv", "std.py"]
