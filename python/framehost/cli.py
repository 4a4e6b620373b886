"""The `framehost` command: run, info, plugins, demo, view, preview."""

import argparse
import contextlib
import os
import sys
import traceback

import framehost as vs
from . import denoise_command
from . import preview
from . import reference
from .scripts import evaluate, parse_pairs
from .staged import StagedFile
from .y4m import check_output
from .terminal import Progress, describe


def cmd_run(a):
    # Standard output may carry the video: whatever the script prints goes to standard error.
    video = sys.stdout.buffer
    with contextlib.redirect_stdout(sys.stderr):
        return run(a, video)


RAW_EXTENSIONS = ("", ".raw", ".yuv")


def wants_y4m(a):
    """Y4M or raw, from --y4m/--raw or the file name; a name that promises
    another format is refused rather than filled with raw frames."""
    if a.y4m or a.raw:
        return a.y4m
    if a.out is None or a.out == "-" or a.encode is not None:
        return False
    extension = os.path.splitext(a.out)[1].lower()
    if extension != ".y4m" and extension not in RAW_EXTENSIONS:
        raise vs.Error(f"{a.out}: framehost writes Y4M or raw frames, not {extension[1:]}; name the file .y4m or "
                       ".raw, or say --y4m or --raw (or use --cluster with --encode)")
    return extension == ".y4m"


def run(a, video):
    y4m = wants_y4m(a)
    if a.cluster is not None:
        return run_on_cluster(a, y4m, video if a.out == "-" else a.out)
    if a.segment is not None or a.encode is not None:
        raise vs.Error("--segment and --encode need --cluster")
    outputs = evaluate(a.script, parse_pairs(a.arg))
    if a.node not in outputs:
        raise vs.Error(f"the script sets no output {a.node}" if outputs else "the script sets no output")
    clip = outputs[a.node]
    if a.requests is not None:
        if a.requests < 1:
            raise vs.Error("--requests must be 1 or more")
        clip.core.num_threads = a.requests
    last = clip.num_frames - 1 if a.end is None else a.end
    if not 0 <= a.start <= last < clip.num_frames:
        raise vs.Error(f"the frame range {a.start} ... {last} is not inside the clip (0 ... {clip.num_frames - 1})")
    progress = None if a.quiet else Progress()
    requests = a.requests or clip.core.num_threads
    if a.out is None:
        for done, _ in enumerate(clip.frames(prefetch=requests, start=a.start, end=last + 1), 1):
            if progress:
                progress(done, last + 1 - a.start)
        return 0
    try:
        if a.out == "-":
            clip.output(video, y4m=y4m, prefetch=requests, progress_update=progress, start=a.start, end=last + 1)
            return 0
        check_output(clip, y4m)  # before the file exists
        with StagedFile(a.out, keep_partial=a.keep_partial) as staged, open(staged.path, "wb") as f:
            clip.output(f, y4m=y4m, prefetch=requests, progress_update=progress, start=a.start, end=last + 1)
    except BrokenPipeError:
        raise
    except OSError as e:
        raise vs.Error(f"cannot write {'to standard output' if a.out == '-' else a.out}: {e.strerror}") from None
    return 0


def run_on_cluster(a, y4m, out):
    # Dask's own notes (worker restarts, stale folders) would bury the progress line; its errors stay.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
    try:
        from . import distributed
    except ImportError as e:
        if "distributed" not in str(e) and "dask" not in str(e):
            raise
        raise vs.Error("--cluster needs Dask's distributed (Debian package python3-distributed)") from None
    if a.requests is not None and a.requests < 1:
        raise vs.Error("--requests must be 1 or more")
    progress = None
    if not a.quiet:
        line = Progress()
        progress = lambda done, total, in_flight, workers: line(
            done, total, f", {in_flight} segments in flight, {workers} workers")
    distributed.render(a.script, out, client=a.cluster, args=parse_pairs(a.arg), start=a.start, end=a.end,
                       segment=a.segment, y4m=y4m, node=a.node, encode=a.encode, threads=a.requests,
                       progress_update=progress, keep_partial=a.keep_partial)
    return 0


def cmd_info(a):
    with contextlib.redirect_stdout(sys.stderr):
        outputs = evaluate(a.script, parse_pairs(a.arg))
    if not outputs:
        print("The script sets no output.")
    for index in sorted(outputs):
        print(f"Output {index}: {describe(outputs[index])}")
    return 0


def cmd_plugins(a):
    core = vs.core
    if a.function:
        return show_function(core, a.function)
    for plugin in sorted(core.plugins(), key=lambda p: p.namespace):
        print(f"{plugin.namespace}  {plugin.identifier}  {plugin.path or '(built in)'}")
        for f in plugin.functions():
            returns = f" -> {f.return_type}" if f.return_type else ""
            print(f"    {f.name}({f.signature}){returns}")
    return 0


def show_function(core, qualified):
    """Prints the reference page of NS.FN."""
    namespace, dot, name = qualified.partition(".")
    if not dot or not namespace or not name:
        raise vs.Error(f"name a function as NAMESPACE.FUNCTION, e.g. trvf.Degrain, not {qualified!r}")
    plugin = next((p for p in core.plugins() if p.namespace == namespace), None)
    if plugin is None:
        raise vs.Error(f"no plugin has the namespace {namespace}")
    function = next((f for f in plugin.functions() if f.name == name), None)
    if function is None:
        raise vs.Error(f"the namespace {namespace} has no function {name}")
    sys.stdout.write(reference.describe(function))
    return 0


def cmd_demo(a):
    if a.retime:
        from . import retime_demo
        return retime_demo.run(a)
    from . import demo
    return demo.run(a)


def cmd_view(a):
    from . import viewer
    return viewer.cmd_view(a)


def parser():
    p = argparse.ArgumentParser(prog="framehost", description="Runs video processing scripts.")
    p.add_argument("--version", action="version", version=f"framehost {vs.__version__}")
    sub = p.add_subparsers(dest="command", required=True)

    r = sub.add_parser("run", help="write a script's output clip to a file or to standard output")
    r.add_argument("script")
    r.add_argument("out", nargs="?", help="output file, - for standard output; omitted: compute and discard")
    kind = r.add_mutually_exclusive_group()
    kind.add_argument("--y4m", action="store_true", help="write YUV4MPEG2 (implied by a .y4m file name)")
    kind.add_argument("--raw", action="store_true", help="write raw planes (implied by no extension, .raw or .yuv)")
    r.add_argument("--keep-partial", action="store_true",
                   help="after a failure or Ctrl-C, keep the frames written so far (default: no file)")
    r.add_argument("--start", type=int, default=0, help="first frame (default 0)")
    r.add_argument("--end", type=int, default=None, help="last frame, inclusive (default: the last one)")
    r.add_argument("--requests", type=int, default=None,
                   help="frames in flight and worker threads (default: one per hardware thread)")
    r.add_argument("--node", type=int, default=0, help="the output index to write (default 0)")
    r.add_argument("-a", "--arg", action="append", metavar="KEY=VALUE",
                   help="a value the script finds in its dict `args`")
    r.add_argument("-q", "--quiet", action="store_true", help="no progress line")
    r.add_argument("--cluster", metavar="ADDRESS",
                   help="render on the Dask scheduler at ADDRESS, or on local:N, N worker processes here "
                        "(--requests: frame threads per worker)")
    r.add_argument("--segment", type=int, metavar="FRAMES", help="frames per cluster task (default: from the clip)")
    r.add_argument("--encode", metavar="FFMPEG_ARGS",
                   help="workers encode their segments with these ffmpeg arguments, joined without "
                        "re-encoding into OUT (its extension names the container)")
    r.set_defaults(func=cmd_run)

    i = sub.add_parser("info", help="describe a script's output clips")
    i.add_argument("script")
    i.add_argument("-a", "--arg", action="append", metavar="KEY=VALUE")
    i.set_defaults(func=cmd_info)

    pl = sub.add_parser("plugins", help="list the loaded plugins and their functions, or show one function's page")
    pl.add_argument("function", nargs="?", metavar="NS.FN", help="a function, e.g. trvf.Degrain: its reference page")
    pl.set_defaults(func=cmd_plugins)

    d = sub.add_parser("demo", help="process a sample clip (or VIDEO) and write out.y4m and a side-by-side PNG")
    d.add_argument("video", nargs="?", help="a video file; default: a generated sample")
    d.add_argument("--retime", action="store_true",
                   help="double the frame rate instead of denoising; writes retimed.y4m and retimed.png")
    d.add_argument("--out-dir", default=".", help="where the video and the PNG go (default: here)")
    d.add_argument("--frames", type=int, default=None, help="process only the first N frames")
    d.set_defaults(func=cmd_demo)

    v = sub.add_parser("view", help="show a script's outputs in the browser, on the loopback address")
    v.add_argument("script")
    v.add_argument("-a", "--arg", action="append", metavar="KEY=VALUE")
    v.add_argument("--port", type=int, default=0, help="the port (default: any free one)")
    v.add_argument("--no-browser", action="store_true", help="print the address only")
    v.set_defaults(func=cmd_view)

    preview.add_parser(sub)
    denoise_command.add_parser(sub)
    return p


def main(argv=None):
    a = parser().parse_args(argv)
    try:
        return a.func(a)
    except vs.Error as e:
        print(f"framehost: error: {e}", file=sys.stderr)
    except BrokenPipeError:
        # The reader went away; nothing more to say on that stream.
        sys.stderr.write("framehost: error: the output was closed\n")
    except KeyboardInterrupt:
        sys.stderr.write("\nframehost: interrupted\n")
        return 130
    except Exception:
        traceback.print_exc()
    return 1
