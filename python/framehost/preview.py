"""`framehost preview`: one frame of a script's output as a PNG file."""

import contextlib
import os
import sys

import framehost as vs
from .scripts import evaluate, parse_pairs
from .staged import StagedFile


def add_parser(sub):
    p = sub.add_parser("preview", help="write one frame of a script's output as a PNG")
    p.add_argument("script")
    p.add_argument("--frame", type=int, default=0, help="the frame (default 0)")
    p.add_argument("--out", metavar="PNG",
                   help="the picture (default: SCRIPT's name with the frame number and .png, in the current folder)")
    p.add_argument("--node", type=int, default=0, help="the output index (default 0)")
    p.add_argument("-a", "--arg", action="append", metavar="KEY=VALUE",
                   help="a value the script finds in its dict `args`")
    p.set_defaults(func=cmd_preview)


def default_name(script, frame):
    """Beside the user rather than the script: scripts often sit in folders
    one cannot write to (installed examples)."""
    return f"{os.path.splitext(os.path.basename(script))[0]}-{frame}.png"


def cmd_preview(a):
    # Loaded here, not with the command line: it brings numpy, which every other command would wait for.
    from .view_frames import ClipView, looks_like_vectors

    out = a.out if a.out is not None else default_name(a.script, a.frame)
    if os.path.splitext(out)[1].lower() != ".png":
        raise vs.Error(f"{out}: framehost preview writes PNG; name the file .png")
    with contextlib.redirect_stdout(sys.stderr):
        outputs = evaluate(a.script, parse_pairs(a.arg))
    if a.node not in outputs:
        raise vs.Error(f"the script sets no output {a.node}" if outputs else "the script sets no output")
    clip = outputs[a.node]
    if not 0 <= a.frame < clip.num_frames:
        raise vs.Error(f"frame {a.frame} is outside the clip (0 ... {clip.num_frames - 1})")
    if looks_like_vectors(clip):
        raise vs.Error(f"output {a.node} is a motion vector clip, not a picture; framehost view draws its vectors")
    with StagedFile(out) as staged:
        data, _ = ClipView(clip).png(a.frame, level=6)
        try:
            with open(staged.path, "wb") as f:
                f.write(data)
        except OSError as e:
            raise vs.Error(f"cannot write {out}: {e.strerror}") from None
    print(f"wrote   {out} (frame {a.frame} of output {a.node})")
    return 0
