"""What the command and the demo print: clip descriptions and the progress line."""

import sys
import time


def describe(clip):
    fmt = clip.format.name if clip.format else "variable format"
    seconds = clip.num_frames * clip.fps_den / clip.fps_num if clip.fps_num else 0.0
    return (f"{clip.width}x{clip.height}, {fmt}, {clip.num_frames} frames, "
            f"{clip.fps_num}/{clip.fps_den} fps ({seconds:.3f} s)")


class Progress:
    """A progress line on standard error: frames, speed and time left."""

    def __init__(self, stream=None, interval=0.25):
        self.stream = stream if stream is not None else sys.stderr
        self.interval = interval
        self.began = time.monotonic()
        self.shown = 0.0

    def __call__(self, done, total, note=""):
        now = time.monotonic()
        if done < total and now - self.shown < self.interval:
            return
        self.shown = now
        elapsed = max(now - self.began, 1e-9)
        fps = done / elapsed
        left = (total - done) / fps if fps > 0 else 0.0
        self.stream.write(f"\rFrame {done}/{total} ({fps:.2f} fps, {_clock(left)} left){note}   ")
        if done >= total:
            self.stream.write("\n")
        self.stream.flush()


def _clock(seconds):
    s = int(seconds + 0.5)
    return f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}"
