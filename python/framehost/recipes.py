"""Ready-made graphs of this project's filters, for users to call or to copy.

    import framehost as vs
    from framehost import recipes
    clean = recipes.denoise(vs.core.ffms2.Source("noisy.mkv"))
"""

import functools
import math

import numpy as np

import framehost as vs

# The 3x3 second-difference kernel: it cancels planes and ramps, so on
# Gaussian noise of deviation s its response has deviation 6 s.
_LAPLACE = np.array([[1, -2, 1], [-2, 4, -2], [1, -2, 1]], np.float64)
_TILE = 16
_PERCENTILE = 25


def _tile_deviations(plane, peak):
    """Per 16x16 tile of the second-difference response of one plane (on the
    0-255 scale): its deviation over 6, for the tiles with no clipped sample."""
    plane = np.asarray(plane, np.float64) * (255.0 / peak)
    h, w = plane.shape
    r = sum(_LAPLACE[i, j] * plane[i:h - 2 + i, j:w - 2 + j] for i in range(3) for j in range(3))
    th, tw = (h - 2) // _TILE, (w - 2) // _TILE
    if th == 0 or tw == 0:
        return np.empty(0)
    r = r[:th * _TILE, :tw * _TILE].reshape(th, _TILE, tw, _TILE)
    # A clipped sample (at 0 or at the peak) has lost its noise: its tile says
    # nothing about the level, which matters in dark flat areas.
    inside = plane[1:1 + th * _TILE, 1:1 + tw * _TILE].reshape(th, _TILE, tw, _TILE)
    clipped = ((inside <= 0.0) | (inside >= 255.0)).any(axis=(1, 3))
    deviation = np.sqrt((r * r).mean(axis=(1, 3))) / 6.0
    return deviation[~clipped]


@functools.cache
def _noise_only_ratio():
    """What the low percentile of tile deviations reads on pure unit noise:
    the percentile is biased low, and this undoes it."""
    rng = np.random.default_rng(1)
    return np.percentile(_tile_deviations(rng.normal(128.0, 1.0, (514, 514)), 255.0), _PERCENTILE)


def estimate_sigma(clip, frames=8, plane=0):
    """The deviation of the clip's noise, on the 0-255 scale whatever the bit
    depth: measured on a few frames spread over the clip, in the tiles with
    the least detail (texture only ever adds to the reading) and without the
    clipped ones (flat black or white has lost its noise)."""
    peak = float(_peak(clip.format))
    count = max(1, min(frames, clip.num_frames))
    picks = sorted({round(i * (clip.num_frames - 1) / max(count - 1, 1)) for i in range(count)})
    tiles = np.concatenate([_tile_deviations(np.asarray(clip.get_frame(n)[plane]), peak) for n in picks])
    if tiles.size == 0:
        raise vs.Error("denoise: the clip is too small, or too clipped, to estimate its noise; give sigma")
    return float(np.percentile(tiles, _PERCENTILE) / _noise_only_ratio())


def choose(sigma):
    """The settings denoise uses for noise of deviation sigma (0-255 scale)."""
    s = max(float(sigma), 0.5)
    radius = 2 if s < 4 else 3 if s < 12 else 4
    blksize = 8 if s < 14 else 16
    # Two noisy blocks differ by about 72 sigma per 8x8 block (SAD); thsad sits
    # above that so matches of pure noise keep most of their weight.
    thsad = 150.0 * s + 100.0
    return {
        "radius": radius,
        "blksize": blksize,
        "overlap": blksize // 2,
        "thsad": thsad,
        "thsad2": 0.75 * thsad,
        "thscd1": max(400.0, 4.0 * thsad),
        "thscd2": 130.0,
        "prefilter": s >= 6,
        "spatial": 0.85 * s,
    }


def _peak(fmt):
    return 1 if fmt.sample_type == vs.FLOAT else (1 << fmt.bits_per_sample) - 1


def _to_float(clip):
    fmt = clip.format
    if fmt.sample_type == vs.FLOAT and fmt.bits_per_sample == 32:
        return clip
    target = clip.core.query_video_format(fmt.color_family, vs.FLOAT, 32, fmt.subsampling_w, fmt.subsampling_h)
    return clip.core.std.Expr(clip, expr=f"x {_peak(fmt)} /", format=target.id)


def _from_float(clip, fmt):
    if clip.format.id == fmt.id:
        return clip
    return clip.core.std.Expr(clip, expr=f"x {_peak(fmt)} *", format=fmt.id)


def _threshold_blur(clip, threshold, radius):
    """lissar's edge-preserving blur on a float clip, through 16 bits (its
    threshold on the 0-255 scale)."""
    core = clip.core
    fmt = clip.format
    deep = core.query_video_format(fmt.color_family, vs.INTEGER, 16, fmt.subsampling_w, fmt.subsampling_h)
    blurred = core.lissar.lissar(_from_float(clip, deep), threshold=threshold * 257.0, radius=radius)
    return _to_float(blurred)


def denoise(clip, sigma=None, strength=1.0, radius=None, thsad=None, thsad2=None, thscd1=None, thscd2=None,
            blksize=None, overlap=None, pel=2, prefilter=None, recalculate=True, spatial=None,
            spatial_radius=2, chroma=True):
    """Motion-compensated temporal denoising with a light spatial clean-up,
    tuned from the noise level.  Returns a clip of the input's format.

    clip      any constant-format Gray or YUV clip (integer or float samples).
    sigma     the noise's deviation on the 0-255 scale, whatever the bit
              depth (Gaussian noise "of 10"); None: estimated from the clip
              (estimate_sigma).  Every default below follows from it.
    strength  scales sigma before the choices are made: above 1 removes
              more noise (and more fine detail), below 1 keeps more.
    radius    frames averaged on each side (Analyze radius, Degrain radius):
              2 for light noise, 3 from sigma 4, 4 from sigma 12.
    thsad     Degrain's thsad: the SAD of an 8x8 block (0-255 scale) at
              which a match gets no weight.  Noise alone gives about
              72 sigma; the default is 150 sigma + 100.
    thsad2    the same for the farthest frames (default 0.75 thsad), so
              distant, less reliable matches count for less.
    thscd1    SAD per block above which a block counts as changed
              (default 4 thsad, at least 400); thscd2 (default 130) the
              share in 256ths of changed blocks that makes a scene change.
              Keep thscd1 above the noise, or every frame is a scene change.
    blksize   search block size: 8, or 16 from sigma 14 (bigger blocks
              match noise better).  overlap: half the block (default).
    pel       sub-pixel precision of search and compensation (1, 2 or 4).
    prefilter search on a smoothed copy (from sigma 6 on): the vectors come
              from the cleaner clip, the pixels from the original.
    recalculate  with a prefilter, measure the vectors' SADs again on the
              original (Recalculate without searching), so thsad keeps
              its meaning on the original's noise.
    spatial   threshold (0-255 scale) of the edge-preserving blur
              (lissar) on what the temporal stage leaves; 0.85 sigma by
              default, 0 to leave it out.  spatial_radius: its window.
    chroma    also denoise the second and third planes.
    """
    if clip.format is None or clip.width == 0 or clip.height == 0:
        raise vs.Error("denoise: the clip must have a constant format and size")
    if clip.format.color_family not in (vs.GRAY, vs.YUV):
        raise vs.Error("denoise: the clip must be Gray or YUV")
    if strength <= 0 or not math.isfinite(strength):
        raise vs.Error("denoise: strength must be a positive number")
    core = clip.core
    source = _to_float(clip)
    if sigma is None:
        sigma = estimate_sigma(source)
    if sigma < 0 or not math.isfinite(sigma):
        raise vs.Error("denoise: sigma must be a non-negative number")
    picked = choose(sigma * strength)
    radius = picked["radius"] if radius is None else radius
    blksize = picked["blksize"] if blksize is None else blksize
    overlap = blksize // 2 if overlap is None else overlap
    thsad = picked["thsad"] if thsad is None else thsad
    thsad2 = picked["thsad2"] if thsad2 is None else thsad2
    thscd1 = picked["thscd1"] if thscd1 is None else thscd1
    thscd2 = picked["thscd2"] if thscd2 is None else thscd2
    prefilter = picked["prefilter"] if prefilter is None else prefilter
    spatial = picked["spatial"] if spatial is None else spatial
    colour = chroma and source.format.color_family != vs.GRAY

    sup = core.trvf.Super(source, pel=pel, chroma=int(colour))
    if prefilter:
        # A blur well above the noise: good enough to find motion, never shown.
        search = _threshold_blur(source, 1.5 * sigma * strength, 2)
        search_sup = core.trvf.Super(search, pel=pel, chroma=int(colour))
    else:
        search_sup = sup
    vectors = core.trvf.Analyze(search_sup, radius=radius, blksize=blksize, overlap=overlap, chroma=int(colour))
    if prefilter and recalculate:
        # A threshold no SAD reaches: keep every vector, measure it on the original.
        vectors = core.trvf.Recalculate(sup, vectors, thsad=1e9, blksize=blksize, overlap=overlap,
                                        chroma=int(colour))
    out = core.trvf.Degrain(source, sup, vectors, thsad=[thsad], thsad2=[thsad2], thscd1=thscd1, thscd2=thscd2,
                            plane=4 if colour else 0)
    if spatial > 0:
        out = _threshold_blur(out, spatial, spatial_radius)
        if not colour and source.format.color_family != vs.GRAY:
            out = core.std.ShufflePlanes([out, source], planes=[0, 1, 2], colorfamily=vs.YUV)
    return _from_float(out, clip.format)
