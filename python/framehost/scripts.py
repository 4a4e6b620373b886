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
    own = [f for f in traceback.extract_tb(error.__traceback__) if f.filename == path]
    where = f"{path}, line {own[-1].lineno}: " if own else f"{path}: "
    what = str(error) if isinstance(error, vs.Error) else "".join(
        traceback.format_exception_only(type(error), error)).strip()
    return where + what
