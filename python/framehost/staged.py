"""Output files that appear only when complete."""

import os
import shutil
import tempfile

from ._framehost import Error


class StagedFile:
    """A file written as `path` in a temporary folder beside `target` (the
    same file system, so the final move is atomic) and moved into place when
    the block ends normally.  After an error or Ctrl-C it is removed, or with
    `keep_partial` moved into place all the same.  The folder may hold other
    working files; it goes in any case."""

    def __init__(self, target, suffix="", keep_partial=False):
        self.name = os.fspath(target)
        self.target = os.path.abspath(self.name)
        self.suffix, self.keep_partial = suffix, keep_partial
        self.folder = self.path = None

    def __enter__(self):
        if os.path.isdir(self.target):
            raise Error(f"cannot write {self.name}: it is a folder")
        parent, name = os.path.split(self.target)
        try:
            self.folder = tempfile.mkdtemp(prefix=f".{name}.partial-", dir=parent)
        except OSError as e:
            raise Error(f"cannot write {self.name}: {e.strerror}") from None
        self.path = os.path.join(self.folder, "partial" + self.suffix)
        return self

    def __exit__(self, kind, error, trace):
        try:
            if (kind is None or self.keep_partial) and os.path.exists(self.path):
                os.replace(self.path, self.target)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
