"""Running a user's script and saying where it failed: shared by the command
and the distributed renderer."""

import builtins
import os
import runpy
import sys
import traceback

import framehost as vs


def run_script(path, args=None, text=None):
    """Runs a script and returns its outputs by index.

    The script sees the `-a key=value` pairs as the dict `args` (values are
    strings), and runs as __main__ with its folder first on sys.path.  Given
    `text`, that is the script, and `path` only names it.
    """
    vs.clear_outputs()
    folder = os.path.dirname(os.path.abspath(path))
    sys.path.insert(0, folder)
    try:
        if text is None:
            runpy.run_path(path, init_globals={"args": dict(args or {})}, run_name="__main__")
        else:
            code = compile(text, path, "exec")
            exec(code, {"__name__": "__main__", "__file__": path, "__builtins__": builtins, "args": dict(args or {})})
    finally:
        if sys.path and sys.path[0] == folder:
            del sys.path[0]
    return vs.get_outputs()


def script_failure(error, path):
    """One line for an exception a script raised: its file and line, and the
    message (host errors without their type, they name their function)."""
    if isinstance(error, SyntaxError) and error.filename == path:
        return f"{path}, line {error.lineno}: SyntaxError: {error.msg}"
    own = _own_frames(error, path)
    where = f"{path}, line {own[-1].lineno}: " if own else f"{path}: "
    return where + _message(error)


def script_traceback(error, path):
    """An exception a script raised as Python shows it, message first and
    with the script's own frames only, not framehost's."""
    if isinstance(error, SyntaxError):
        lines = "".join(traceback.format_exception_only(type(error), error)).rstrip().splitlines()
        return "\n".join(lines[-1:] + lines[:-1])
    frames = traceback.format_list(_own_frames(error, path))
    return "\n".join([_message(error)] + [line.rstrip("\n") for line in frames])


def _own_frames(error, path):
    return [f for f in traceback.extract_tb(error.__traceback__) if f.filename == path]


def _message(error):
    if isinstance(error, vs.Error):
        return str(error)
    return "".join(traceback.format_exception_only(type(error), error)).strip()


def evaluate(path, args=None, text=None):
    """run_script with its failures as one error: a missing script, or the
    script's exception with its own frames."""
    if text is None and not os.path.isfile(path):
        raise vs.Error(f"no script at {path}")
    try:
        return run_script(path, args, text)
    except Exception as e:
        raise vs.Error(script_traceback(e, path)) from None


def parse_pairs(pairs):
    """The `-a key=value` pairs of the command as a dict."""
    out = {}
    for pair in pairs or []:
        key, sep, value = pair.partition("=")
        if not sep or not key:
            raise SystemExit(f"framehost: error: -a expects key=value, not {pair!r}")
        out[key] = value
    return out
