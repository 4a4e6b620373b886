"""Rendering a script's output on a Dask cluster, byte-identical to one process.

    from distributed import Client
    import framehost.distributed
    framehost.distributed.render("denoise.py", "out.y4m", client=Client("tcp://head:8786"))

The frame range is cut into segments, one task each.  A worker evaluates the
script once and renders the frames of its segments from the whole clip, so a
frame at a segment's edge fetches its temporal neighbours itself and the cut
never shows in the result.  The client writes segments in order, with a
bounded number submitted ahead of the one it waits for.

Workers need the same framehost build (and plugins) as the client and the
script's input files at the same paths; the client ships only the script's
text and arguments.
"""

import collections
import contextlib
import io
import logging
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import framehost as vs
from . import _framehost
from . import y4m as _y4m
from .scripts import evaluate
from .staged import StagedFile

LOCAL = "local:"
# A scheduler that does not answer within this many seconds is reported as unreachable.
CONNECT_TIMEOUT = 5
# How long a run waits for its first worker.
WORKER_TIMEOUT = 30
# Raw segments are kept to about this size, since a few per worker travel and wait at once.
SEGMENT_BYTES = 64 << 20
MIN_SEGMENT = 24
# Segments a local worker renders at once: one fills its threads while another drains.
LOCAL_SLOTS = 2
MAX_SEGMENT = 250

Script = collections.namedtuple("Script", "text path args")
# Worker threads for a local cluster: the machine's cores dealt out by worker name.
Share = collections.namedtuple("Share", "cores workers")
Clip = collections.namedtuple("Clip", "num_frames header frame_bytes")


def load_script(script_or_path, args=None):
    """A Script from a file name, or from script text (anything with a newline)."""
    pairs = tuple(sorted((str(k), str(v)) for k, v in (args or {}).items()))
    if isinstance(script_or_path, str) and "\n" in script_or_path:
        return Script(script_or_path, "<script>", pairs)
    path = os.path.abspath(os.fspath(script_or_path))
    try:
        with open(path, encoding="utf-8") as f:
            return Script(f.read(), path, pairs)
    except OSError as e:
        raise vs.Error(f"cannot read the script {script_or_path}: {e.strerror}") from None


def default_segment(frames, frame_bytes, slots, encoded):
    """Frames per segment: whole waves of segments for the cluster's task
    slots (up to four, so a slow or lost worker's share is taken over), raw
    ones kept to SEGMENT_BYTES, and none shorter than MIN_SEGMENT, since
    every segment recomputes its edge neighbours and seeks its source."""
    slots = max(slots, 1)
    waves = min(max(frames // (slots * MIN_SEGMENT), 1), 4)
    length = min(MAX_SEGMENT, math.ceil(frames / (waves * slots)))
    if not encoded:
        length = min(length, SEGMENT_BYTES // max(frame_bytes, 1))
    return max(length, min(MIN_SEGMENT, frames))


def segments(start, last, length):
    return [(a, min(a + length, last + 1) - 1) for a in range(start, last + 1, length)]


# --- on a worker ----------------------------------------------------------------

_evaluated_lock = threading.Lock()
_evaluated = {}


def _outputs(script):
    """The script's outputs, evaluated once per worker process for the
    latest script it was given."""
    with _evaluated_lock:
        if _evaluated.get("script") != script:
            _evaluated.clear()
            # Whatever the script prints must not reach a stream the output may be on.
            with contextlib.redirect_stdout(sys.stderr):
                outputs = evaluate(script.path, dict(script.args), text=script.text)
            _evaluated.update(script=script, outputs=outputs)
        return _evaluated["outputs"]


def _threads_here(threads):
    if isinstance(threads, Share):
        from distributed import get_worker
        name = get_worker().name
        index = name if isinstance(name, int) else 0
        return max(1, threads.cores // threads.workers + (1 if index < threads.cores % threads.workers else 0))
    return threads


def _clip(script, node, threads):
    outputs = _outputs(script)
    if node not in outputs:
        raise vs.Error(f"the script sets no output {node}" if outputs else "the script sets no output")
    clip = outputs[node]
    count = _threads_here(threads)
    if count and clip.core.num_threads != count:
        clip.core.num_threads = count
    return clip


def describe_clip(script, node, y4m, threads, start=0):
    """What the client needs to plan and write: frame count, stream header
    (from frame `start`'s properties, as a one-process run writes it), frame size."""
    clip = _clip(script, node, threads)
    _y4m.check_output(clip, y4m)
    header = b""
    if y4m:
        header = _y4m.stream_header(clip, clip.get_frame(start) if 0 <= start < clip.num_frames else None)
    fmt = clip.format
    size = sum(((clip.width >> (fmt.subsampling_w if p else 0)) * (clip.height >> (fmt.subsampling_h if p else 0))
                * fmt.bytes_per_sample) for p in range(fmt.num_planes))
    return Clip(clip.num_frames, header, size)


def render_segment(script, node, first, last, y4m, threads, encode):
    """Frames first ... last as raw or Y4M frame bytes, or, with `encode`
    (ffmpeg arguments, container extension), as one encoded file's bytes."""
    clip = _clip(script, node, threads)
    if encode is None:
        data = io.BytesIO()
        # The client writes the stream header once.
        _framehost._write_clip(clip, data, y4m, first, last + 1, clip.core.num_threads, None, header=False)
        return data.getvalue()
    return _encoded(clip, first, last, *encode)


def _encoded(clip, first, last, ffmpeg_args, extension):
    with tempfile.TemporaryDirectory(prefix="framehost-segment-") as folder:
        target = os.path.join(folder, "segment" + extension)
        with open(os.path.join(folder, "log"), "w+b") as log:
            command = ["ffmpeg", "-v", "error", "-f", "yuv4mpegpipe", "-i", "-", *ffmpeg_args, "-y", target]
            try:
                proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=log)
            except OSError as e:
                raise vs.Error(f"--encode: cannot start ffmpeg: {e.strerror}") from None
            try:
                clip.output(proc.stdin, y4m=True, prefetch=clip.core.num_threads, start=first, end=last + 1)
            except BrokenPipeError:
                pass  # ffmpeg stopped early; its log says why
            except BaseException:
                proc.kill()
                raise
            finally:
                with contextlib.suppress(OSError):
                    proc.stdin.close()
                proc.wait()
            if proc.returncode != 0:
                log.seek(0)
                said = log.read().decode(errors="replace").strip().splitlines()
                raise vs.Error(f"--encode: ffmpeg failed on frames {first} ... {last}"
                               + (f": {said[-1]}" if said else f" (exit status {proc.returncode})"))
        with open(target, "rb") as f:
            return f.read()


# --- on the client ----------------------------------------------------------------


def render(script_or_path, out, client=None, args=None, start=0, end=None, segment=None, y4m=None, node=0,
           encode=None, threads=None, progress_update=None, keep_partial=False):
    """Renders output `node` of a script on a Dask cluster into `out`.

    script_or_path: a file name, or the script's text.  out: a file name, a
    binary file object, or None to compute and discard.  client: a
    distributed.Client, a scheduler address, "local:N" for N worker
    processes on this machine, or None for the current default client.
    start, end: the frame range (end inclusive, default the last).  segment:
    frames per task (default: chosen from the clip and the workers).  y4m:
    write YUV4MPEG2 (default: when the file name ends in .y4m).  encode:
    ffmpeg arguments (a string or a list) with which every worker encodes
    its segments; the client joins them without re-encoding into `out`,
    whose extension names the container.  threads: frame threads per worker
    (default: a local cluster shares the cores out, a remote worker uses all
    of its own).  progress_update(done, total, in_flight, workers) is called
    while the frames arrive.

    A file is written in a temporary folder beside it and moved into place
    when complete; after an error there is no file (with keep_partial, the
    frames written so far; encoded segments are joined only at the end).
    """
    script = load_script(script_or_path, args)
    if y4m is None:
        y4m = isinstance(out, (str, os.PathLike)) and os.fspath(out).lower().endswith(".y4m")
    if encode is not None:
        encode = _encode_plan(out, encode)
    with _connected(client) as (client, share):
        threads = threads if threads is not None else share
        _await_workers(client)
        clip = client.submit(describe_clip, script, node, y4m or encode is not None, threads, start,
                             pure=False).result()
        last = clip.num_frames - 1 if end is None else end
        if not 0 <= start <= last < clip.num_frames:
            raise vs.Error(f"the frame range {start} ... {last} is not inside the clip (0 ... {clip.num_frames - 1})")
        if segment is not None and segment < 1:
            raise vs.Error("--segment must be 1 or more")
        length = segment or default_segment(last + 1 - start, clip.frame_bytes, _slots(client)[1],
                                            encode is not None)
        plan = segments(start, last, length)
        with _sink(out, encode, keep_partial) as sink:
            if encode is None:
                sink.write(clip.header if y4m else b"")
            _gather(client, plan, lambda a, b: client.submit(render_segment, script, node, a, b, y4m, threads,
                                                             encode, pure=False), sink, progress_update)


def _encode_plan(out, encode):
    if not isinstance(out, (str, os.PathLike)) or os.fspath(out) == "-":
        raise vs.Error("--encode needs an output file name, whose extension names the container")
    extension = os.path.splitext(os.fspath(out))[1]
    if not extension:
        raise vs.Error("--encode needs an output file name with an extension that names the container (.mkv, ...)")
    if shutil.which("ffmpeg") is None:
        raise vs.Error("--encode needs ffmpeg (Debian package ffmpeg)")
    return (shlex.split(encode) if isinstance(encode, str) else list(encode)), extension


class _connected:
    """The client to use and the thread share for its workers; a client made
    here (and its local cluster) is closed on the way out."""

    def __init__(self, client):
        self.given = client
        self.made = []

    def __enter__(self):
        import dask.config
        import distributed
        given = self.given
        if given is None:
            try:
                return distributed.default_client(), None
            except ValueError:
                raise vs.Error("no Dask client: pass client=, a scheduler address or local:N") from None
        if not isinstance(given, str):
            return given, None
        try:
            if given.startswith(LOCAL):
                count = _worker_count(given)
                cluster = distributed.LocalCluster(n_workers=count, threads_per_worker=LOCAL_SLOTS, processes=True,
                                                   host="127.0.0.1", dashboard_address=None, memory_limit=0,
                                                   silence_logs=logging.ERROR,
                                                   # Dask's sampling profiler costs each worker CPU nobody reads here.
                                                   config=dask.config.merge(dask.config.config, {
                                                       "distributed": {"worker": {"profile": {"enabled": False}}}}),
                                                   # Its HTTP server on any free port, not on a taken 8787.
                                                   scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
                self.made.append(cluster)
                self.made.append(distributed.Client(cluster, set_as_default=False))
                return self.made[-1], Share(os.cpu_count() or 1, count)
            self.made.append(distributed.Client(given, timeout=CONNECT_TIMEOUT, set_as_default=False))
            return self.made[-1], None
        except OSError:
            self.__exit__(None, None, None)
            raise vs.Error(f"no Dask scheduler answers at {given} (waited {CONNECT_TIMEOUT} s)") from None
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *exc):
        while self.made:
            self.made.pop().close()


def _worker_count(address):
    text = address[len(LOCAL):]
    if not text.isdigit() or int(text) < 1:
        raise vs.Error(f"--cluster {address}: local:N needs a number of workers, 1 or more")
    return int(text)


def _await_workers(client):
    try:
        client.wait_for_workers(1, timeout=WORKER_TIMEOUT)
    except TimeoutError:
        raise vs.Error(f"the Dask scheduler has no workers (waited {WORKER_TIMEOUT} s)") from None


def _slots(client):
    """(workers, segments they render at once)."""
    workers = client.scheduler_info()["workers"].values()
    return len(workers), sum(w.get("nthreads", 1) for w in workers)


def _gather(client, plan, submit, sink, progress_update):
    """Submits segments in order, one per worker beyond those they render at
    once, and writes each as soon as all before it are written."""
    total = sum(b + 1 - a for a, b in plan)
    pending = collections.deque()
    submitted = done = 0
    workers, slots, asked = 1, 1, 0.0
    try:
        while pending or submitted < len(plan):
            now = time.monotonic()
            if now - asked > 1.0:
                (workers, slots), asked = _slots(client), now
            while submitted < len(plan) and len(pending) < max(2, slots + workers):
                future, ready = submit(*plan[submitted]), threading.Event()
                future.add_done_callback(lambda _, ready=ready: ready.set())
                pending.append((plan[submitted], future, ready))
                submitted += 1
            (first, last), head, ready = pending[0]
            if ready.wait(0.25):
                sink.write(_result(head, first, last))
                pending.popleft()
                head.release()
                done += last + 1 - first
            if progress_update is not None:
                progress_update(done, total, len(pending), workers)
    finally:
        for _, future, _ in pending:
            future.cancel()


def _result(future, first, last):
    from distributed import KilledWorker
    try:
        return future.result()
    except KilledWorker:
        raise vs.Error(f"the segment of frames {first} ... {last} was lost: every worker that took it died") from None


@contextlib.contextmanager
def _sink(out, encode, keep_partial):
    """Where segments go: a staged file, a given file object, nothing, or,
    when encoding, numbered segment files that ffmpeg joins at the end."""
    if out is None:
        with open(os.devnull, "wb") as f:
            yield f
        return
    if not isinstance(out, (str, os.PathLike)):
        yield out
        out.flush()
        return
    extension = encode[1] if encode else ""
    with StagedFile(out, extension, keep_partial) as staged:
        if not encode:
            with open(staged.path, "wb") as f:
                yield f
            return
        parts = _Parts(staged.folder, extension)
        yield parts
        _join(parts.paths, staged.path)


class _Parts:
    def __init__(self, folder, extension):
        self.folder, self.extension = folder, extension
        self.paths = []

    def write(self, data):
        path = os.path.join(self.folder, f"{len(self.paths):06d}{self.extension}")
        with open(path, "wb") as f:
            f.write(data)
        self.paths.append(path)


def _join(paths, target):
    listing = os.path.join(os.path.dirname(target), "list.txt")
    with open(listing, "w") as f:
        f.writelines(f"file '{os.path.basename(p)}'\n" for p in paths)
    joined = subprocess.run(["ffmpeg", "-v", "error", "-f", "concat", "-safe", "0", "-i", listing,
                             "-c", "copy", "-y", target], capture_output=True)
    if joined.returncode != 0:
        said = joined.stderr.decode(errors="replace").strip().splitlines()
        raise vs.Error("--encode: ffmpeg could not join the segments" + (f": {said[-1]}" if said else ""))
