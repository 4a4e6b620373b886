"""framehost: filter graphs of video plugins, driven from Python.

    import framehost as vs
    clip = vs.core.std.BlankClip(width=640, height=360, format=vs.YUV420P8, length=10)
    clip = vs.core.resize.Bicubic(clip, format=vs.YUV420PS)
    clip.set_output()

`vs.core` is the default core, made on first use with the plugins loaded;
`vs.Core()` makes another one.
"""

import atexit as _atexit
import os as _os
import enum as _enum
import threading as _threading

from . import _framehost
from ._framehost import (Core, Error, FrameProps, Function, HostFunction, Plugin, VideoFormat, VideoFrame,
                         VideoNode, VideoPlane)
from . import y4m as _y4m

# The project's version in CMakeLists.txt.
__version__ = "0.1.0"

__all__ = [
    "core", "Core", "Error", "VideoNode", "VideoFrame", "VideoFormat", "Plugin", "Function",
    "ColorFamily", "SampleType", "PresetVideoFormat", "clip_from_arrays", "get_output", "get_outputs",
    "clear_outputs",
]


class ColorFamily(_enum.IntEnum):
    UNDEFINED = 0
    GRAY = 1
    RGB = 2
    YUV = 3


class SampleType(_enum.IntEnum):
    INTEGER = 0
    FLOAT = 1


def _video_id(family, sample, bits, ssw, ssh):
    return (family << 28) | (sample << 24) | (bits << 16) | (ssw << 8) | ssh


_G, _R, _Y = ColorFamily.GRAY, ColorFamily.RGB, ColorFamily.YUV
_I, _F = SampleType.INTEGER, SampleType.FLOAT


class PresetVideoFormat(_enum.IntEnum):
    NONE = 0
    GRAY8 = _video_id(_G, _I, 8, 0, 0)
    GRAY10 = _video_id(_G, _I, 10, 0, 0)
    GRAY12 = _video_id(_G, _I, 12, 0, 0)
    GRAY16 = _video_id(_G, _I, 16, 0, 0)
    GRAY32 = _video_id(_G, _I, 32, 0, 0)
    GRAYH = _video_id(_G, _F, 16, 0, 0)
    GRAYS = _video_id(_G, _F, 32, 0, 0)
    YUV420P8 = _video_id(_Y, _I, 8, 1, 1)
    YUV422P8 = _video_id(_Y, _I, 8, 1, 0)
    YUV444P8 = _video_id(_Y, _I, 8, 0, 0)
    YUV410P8 = _video_id(_Y, _I, 8, 2, 2)
    YUV411P8 = _video_id(_Y, _I, 8, 2, 0)
    YUV440P8 = _video_id(_Y, _I, 8, 0, 1)
    YUV420P10 = _video_id(_Y, _I, 10, 1, 1)
    YUV422P10 = _video_id(_Y, _I, 10, 1, 0)
    YUV444P10 = _video_id(_Y, _I, 10, 0, 0)
    YUV420P12 = _video_id(_Y, _I, 12, 1, 1)
    YUV422P12 = _video_id(_Y, _I, 12, 1, 0)
    YUV444P12 = _video_id(_Y, _I, 12, 0, 0)
    YUV420P16 = _video_id(_Y, _I, 16, 1, 1)
    YUV422P16 = _video_id(_Y, _I, 16, 1, 0)
    YUV444P16 = _video_id(_Y, _I, 16, 0, 0)
    YUV420PS = _video_id(_Y, _F, 32, 1, 1)
    YUV422PS = _video_id(_Y, _F, 32, 1, 0)
    YUV420PH = _video_id(_Y, _F, 16, 1, 1)
    YUV422PH = _video_id(_Y, _F, 16, 1, 0)
    YUV444PH = _video_id(_Y, _F, 16, 0, 0)
    YUV444PS = _video_id(_Y, _F, 32, 0, 0)
    RGB24 = _video_id(_R, _I, 8, 0, 0)
    RGB30 = _video_id(_R, _I, 10, 0, 0)
    RGB36 = _video_id(_R, _I, 12, 0, 0)
    RGB48 = _video_id(_R, _I, 16, 0, 0)
    RGBH = _video_id(_R, _F, 16, 0, 0)
    RGBS = _video_id(_R, _F, 32, 0, 0)


globals().update(ColorFamily.__members__)
globals().update(SampleType.__members__)
globals().update({k: v for k, v in PresetVideoFormat.__members__.items() if k != "NONE"})
__all__ += [k for k in ColorFamily.__members__] + [k for k in SampleType.__members__]
__all__ += [k for k in PresetVideoFormat.__members__ if k != "NONE"]

# --- the default core -------------------------------------------------------

_default_core = None
_default_lock = _threading.Lock()


def get_core():
    """The default core, made on first use with the plugins autoloaded."""
    global _default_core
    with _default_lock:
        if _default_core is None:
            _default_core = Core()
        return _default_core


def __getattr__(name):
    if name == "core":
        return get_core()
    raise AttributeError(f"module 'framehost' has no attribute '{name}'")


def __dir__():
    return sorted(set(globals()) | {"core"})


# --- clips from numpy arrays ------------------------------------------------

def clip_from_arrays(frames, format, fpsnum=25, fpsden=1, core=None):
    """A clip from a list of frames, each a list of numpy planes (copied).

    Plane shapes and dtypes must match `format` (a VideoFormat or a preset
    such as vs.YUV420P8); the first plane of the first frame sets the size.
    """
    return _framehost._clip_from_arrays(core if core is not None else get_core(), frames, format, fpsnum, fpsden)


Core.clip_from_arrays = lambda self, frames, format, fpsnum=25, fpsden=1: clip_from_arrays(
    frames, format, fpsnum, fpsden, core=self)

# --- outputs ------------------------------------------------------------------

_outputs = {}


def get_output(index=0):
    """The clip set as output `index`."""
    try:
        return _outputs[index]
    except KeyError:
        raise Error(f"no clip is set as output {index}") from None


def get_outputs():
    """A copy of the outputs, by index."""
    return dict(_outputs)


def clear_outputs():
    _outputs.clear()


# --- VideoNode methods written in Python ------------------------------------

def _set_output(self, index=0):
    """Makes this clip output `index` of the script."""
    if not isinstance(index, int) or index < 0:
        raise Error("set_output: the index must be a non-negative int")
    _outputs[index] = self


def _getitem(self, key):
    """clip[n] is a one-frame clip; clip[a:b:step] selects frames like a list."""
    std = self.core.std
    count = self.num_frames
    if isinstance(key, slice):
        start, stop, step = key.indices(count)
        if step < 0:
            frames = list(range(start, stop, step))
            if not frames:
                raise Error("slicing gives an empty clip")
            clip = _framehost._select_frames(self, frames)
            if step < -1 and self.fps_den:
                # Every |step|-th frame lasts |step| times as long, as with positive steps.
                clip = std.AssumeFPS(clip, fpsnum=self.fps_num, fpsden=self.fps_den * -step)
            return clip
        if stop <= start:
            raise Error("slicing gives an empty clip")
        clip = self if (start == 0 and stop == count) else std.Trim(self, first=start, last=stop - 1)
        if step > 1:
            clip = std.SelectEvery(clip, cycle=step, offsets=[0])
        return clip
    try:
        n = key.__index__()
    except AttributeError:
        raise TypeError(f"clips are indexed by int or slice, not {type(key).__name__}") from None
    if n < 0:
        n += count
    if not 0 <= n < count:
        raise IndexError(f"frame {key} is outside the clip of {count} frames")
    return std.Trim(self, first=n, last=n)


def _add(self, other):
    if not isinstance(other, VideoNode):
        return NotImplemented
    return self.core.std.Splice([self, other])


def _mul(self, times):
    if not isinstance(times, int):
        return NotImplemented
    if times < 1:
        raise Error("a clip can only be repeated a positive number of times")
    # Loop repeats without a reference per copy, and refuses at once a
    # length past the host's frame-count limit.
    return self if times == 1 else self.core.std.Loop(self, times=times)


def _repr(self):
    fmt = self.format
    return (f"<framehost.VideoNode {self.width}x{self.height} {fmt.name if fmt else 'variable format'}, "
            f"{self.num_frames} frames, {self.fps_num}/{self.fps_den} fps>")


def _output(self, fileobj, y4m=False, prefetch=0, progress_update=None, start=0, end=None):
    """Writes the frames in order to a binary file object, raw or as Y4M,
    while the next `prefetch` frames (0: one per worker) are computed.
    `progress_update(done, total)` is called after every frame.  A Y4M
    stream header states the chroma siting, colour range, sample aspect and
    field order of the first frame's properties."""
    end = self.num_frames if end is None else end
    _y4m.check_output(self, y4m)
    _framehost._write_clip(self, fileobj, y4m, start, end, prefetch, progress_update)


class _BoundPlugin:
    """A clip's view of a namespace: clip.std.Trim(first=1) is
    core.std.Trim(clip, first=1)."""

    __slots__ = ("_plugin", "_clip")

    def __init__(self, plugin, clip):
        self._plugin = plugin
        self._clip = clip

    def __getattr__(self, name):
        return _BoundFunction(getattr(self._plugin, name), self._clip)

    def __dir__(self):
        return dir(self._plugin)

    def __repr__(self):
        return f"<framehost.Plugin {self._plugin.namespace} bound to {self._clip!r}>"


class _BoundFunction:
    """A function with the clip bound as its first argument."""

    __slots__ = ("_function", "_clip")

    def __init__(self, function, clip):
        self._function = function
        self._clip = clip

    def __call__(self, *args, **kwargs):
        return self._function(self._clip, *args, **kwargs)

    @property
    def __doc__(self):
        return self._function.__doc__

    @property
    def __signature__(self):
        sig = self._function.__signature__
        return sig.replace(parameters=list(sig.parameters.values())[1:])

    def __getattr__(self, name):
        return getattr(self._function, name)

    def __repr__(self):
        return f"<framehost.Function {self._function.namespace}.{self._function.name} bound to {self._clip!r}>"


def _node_getattr(self, name):
    if name.startswith("__"):
        raise AttributeError(name)
    try:
        plugin = getattr(self.core, name)
    except AttributeError:
        raise AttributeError(f"a VideoNode has no attribute or namespace named {name}") from None
    return _BoundPlugin(plugin, self)


def _node_dir(self):
    names = set(object.__dir__(self))
    names.update(p.namespace for p in self.core.plugins() if p.namespace)
    return sorted(names)


_host_frames = VideoNode.frames


def _frames(self, prefetch=0, backlog=None, close=False, start=0, end=None):
    """Frames start ... end - 1 in order, with `prefetch` requests computed
    ahead (0: one per worker thread).  With close=True each frame is closed
    when the next one is taken (and the last when the loop ends), so a long
    loop holds one frame at a time.  `backlog` is accepted for the scripts
    that pass it; the prefetch bounds what is held."""
    stream = _host_frames(self, prefetch=prefetch, start=start, end=end)
    if not close:
        return stream
    return _closing(stream)


def _closing(stream):
    previous = None
    try:
        for frame in stream:
            if previous is not None:
                previous.close()
            previous = frame
            yield frame
    finally:
        if previous is not None:
            previous.close()


# --- the ffms2 index in the user's cache folder ------------------------------

def ffms2_index_path(source):
    """Where ffms2.Source keeps the index of `source` unless given a
    cachefile: $XDG_CACHE_HOME/framehost/ffms2 (~/.cache by default), named
    after the file's full path, size and time, so a read-only source folder
    works and a changed file gets a new index."""
    import hashlib
    import os
    full = os.path.realpath(source)
    st = os.stat(full)
    key = hashlib.sha1(f"{full}\0{st.st_size}\0{st.st_mtime_ns}".encode("utf-8", "surrogateescape")).hexdigest()
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(base, "framehost", "ffms2")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, f"{os.path.basename(full)}.{key[:16]}.ffindex")


class _IndexedSource:
    """ffms2.Source with the index in the user's cache folder by default."""

    __slots__ = ("_function",)

    def __init__(self, function):
        self._function = function

    def __call__(self, *args, **kwargs):
        names = list(self._function.__signature__.parameters)
        given = set(names[:len(args)]) | set(kwargs)
        source = args[0] if args else kwargs.get("source")
        if "cachefile" not in given and isinstance(source, (str, bytes, _os.PathLike)):
            try:
                kwargs["cachefile"] = ffms2_index_path(_os.fsdecode(source))
            except OSError:
                pass  # a missing file: ffms2 says so itself
        return self._function(*args, **kwargs)

    @property
    def __doc__(self):
        return self._function.__doc__

    @property
    def __signature__(self):
        return self._function.__signature__

    def __getattr__(self, name):
        return getattr(self._function, name)


_host_plugin_getattr = Plugin.__getattr__


def _plugin_getattr(self, name):
    function = _host_plugin_getattr(self, name)
    if name == "Source" and self.namespace == "ffms2":
        return _IndexedSource(function)
    return function


Plugin.__getattr__ = _plugin_getattr


def _props_getattr(self, name):
    if name.startswith("__"):
        raise AttributeError(name)
    try:
        return self[name]
    except KeyError:
        raise AttributeError(f"the frame has no property named {name}") from None


def _props_setattr(self, name, value):
    self[name] = value


def _props_delattr(self, name):
    try:
        del self[name]
    except KeyError:
        raise AttributeError(f"the frame has no property named {name}") from None


FrameProps.__getattr__ = _props_getattr
FrameProps.__setattr__ = _props_setattr
FrameProps.__delattr__ = _props_delattr


def _format_replace(self, **changes):
    """This format with some of color_family, sample_type, bits_per_sample,
    subsampling_w and subsampling_h changed."""
    fields = ["color_family", "sample_type", "bits_per_sample", "subsampling_w", "subsampling_h"]
    unknown = set(changes) - set(fields)
    if unknown:
        raise Error(f"VideoFormat.replace: no field named {sorted(unknown)[0]!r}")
    values = {f: changes.get(f, getattr(self, f)) for f in fields}
    return get_core().query_video_format(*(values[f] for f in fields))


VideoFormat.replace = _format_replace


@_atexit.register
def _release_at_exit():
    # Outputs and the default core go while the interpreter still runs the
    # host's free callbacks normally.
    global _default_core
    _outputs.clear()
    _default_core = None


VideoNode.set_output = _set_output
VideoNode.__getitem__ = _getitem
VideoNode.__add__ = _add
VideoNode.__mul__ = _mul
VideoNode.__repr__ = _repr
VideoNode.output = _output
VideoNode.__getattr__ = _node_getattr
VideoNode.__dir__ = _node_dir
VideoNode.frames = _frames
