"""Calling registered functions: conversion of Python values to the declared
argument types, the errors of bad calls, and inspection of namespaces."""

import inspect

import numpy as np
import pytest

import framehost as vs


def first_value(clip, plane=0):
    return np.asarray(clip.get_frame(0)[plane])[0, 0].item()


@pytest.mark.parametrize("call, check", [
    pytest.param(lambda c: c.std.BlankClip(width=32, height=16, format=vs.GRAY8, length=3),
                 lambda r: (r.width, r.height, r.num_frames) == (32, 16, 3), id="keywords"),
    pytest.param(lambda c: c.std.BlankClip(None, 32, 16, vs.GRAY8, 3),
                 lambda r: (r.width, r.height, r.num_frames) == (32, 16, 3), id="positional-in-signature-order"),
    pytest.param(lambda c: c.std.BlankClip(width=np.int64(24), height=np.uint16(8), format=vs.GRAY8),
                 lambda r: (r.width, r.height) == (24, 8), id="numpy-ints"),
    pytest.param(lambda c: c.std.BlankClip(format=c.get_video_format(vs.GRAYS), width=8, height=8),
                 lambda r: r.format.name == "GrayS", id="format-object-as-int"),
    pytest.param(lambda c: c.std.BlankClip(format=vs.GRAY8, width=8, height=8, color=[7]),
                 lambda r: first_value(r) == 7, id="int-list-to-float-array"),
    pytest.param(lambda c: c.std.BlankClip(format=vs.GRAY8, width=8, height=8, color=9),
                 lambda r: first_value(r) == 9, id="single-value-for-array"),
    pytest.param(lambda c: c.std.BlankClip(format=vs.GRAYS, width=8, height=8, color=(0.25,)),
                 lambda r: first_value(r) == 0.25, id="tuple-of-float"),
    pytest.param(lambda c: c.std.BlankClip(format=vs.GRAY8, width=8, height=8, length=2, keep=True),
                 lambda r: r.num_frames == 2, id="bool-to-int"),
    pytest.param(lambda c: c.std.Trim(c.std.BlankClip(format=vs.GRAY8, length=10), first_=4),
                 lambda r: r.num_frames == 6, id="trailing-underscore-name"),
    pytest.param(lambda c: c.std.Trim(c.std.BlankClip(format=vs.GRAY8, length=10), first=None, last=2),
                 lambda r: r.num_frames == 3, id="none-means-absent"),
    pytest.param(lambda c: c.std.Splice((c.std.BlankClip(length=2), c.std.BlankClip(length=3))),
                 lambda r: r.num_frames == 5, id="tuple-of-clips"),
])
def test_arguments_convert_to_declared_types(core, call, check):
    assert check(call(core))


@pytest.mark.parametrize("value, expected", [
    pytest.param({"intval": [1, 2, 3]}, [1, 2, 3], id="int-array"),
    pytest.param({"intval": 5}, 5, id="one-int-unwrapped"),
    pytest.param({"floatval": [0.5]}, 0.5, id="float"),
    pytest.param({"data": ["text"]}, "text", id="str-stays-str"),
    pytest.param({"data": [b"\x00\xffraw"]}, b"\x00\xffraw", id="bytes-stay-bytes"),
    pytest.param({"data": ["a", "bc"]}, ["a", "bc"], id="str-list"),
])
def test_data_arguments_come_back_with_their_types(core, value, expected):
    clip = core.std.SetFrameProp(core.std.BlankClip(format=vs.GRAY8, width=8, height=8), prop="P", **value)
    assert clip.get_frame(0).props["P"] == expected


def test_function_results_other_than_clips_are_dicts(core):
    f = core.create_function(lambda **kw: {"sum": kw["a"] + kw["b"], "name": kw["s"] * 2})
    assert f(a=2, b=3, s="ab") == {"sum": 5, "name": "abab"}


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda c, k: c.std.Trim(k, 1, 2, 3, 4),
                 "std.Trim: too many positional arguments (5 given, 4 accepted)", id="too-many-positional"),
    pytest.param(lambda c, k: c.std.Trim(k, first="a"),
                 'std.Trim: argument "first" must be an int, not str', id="str-for-int"),
    pytest.param(lambda c, k: c.std.Trim(k, first=1.5),
                 'std.Trim: argument "first" must be an int, not float', id="float-for-int"),
    pytest.param(lambda c, k: c.std.Trim(k, first=[1]),
                 'std.Trim: argument "first" takes one value, not a list', id="list-for-single"),
    pytest.param(lambda c, k: c.std.Trim(k, firs=1),
                 'std.Trim: no argument named "firs"', id="unknown-keyword"),
    pytest.param(lambda c, k: c.std.Trim(k, clip=k),
                 'std.Trim: argument "clip" given twice', id="positional-and-keyword"),
    pytest.param(lambda c, k: c.std.BlankClip(color=[1.0, "x"]),
                 'std.BlankClip: argument "color" element 1 must be a float, not str', id="bad-list-element"),
    pytest.param(lambda c, k: c.std.Splice([k, 3]),
                 'std.Splice: argument "clips" element 1 must be a VideoNode, not int', id="int-for-clip"),
    pytest.param(lambda c, k: c.std.BlankClip(width=2 ** 70),
                 'std.BlankClip: argument "width" is out of the 64-bit integer range', id="huge-int"),
    pytest.param(lambda c, k: c.std.SetFrameProp(k, prop=1),
                 'std.SetFrameProp: argument "prop" must be a str or bytes, not int', id="int-for-data"),
])
def test_bad_calls_raise_error_with_text(core, call, message):
    clip = core.std.BlankClip(format=vs.GRAY8, width=8, height=8, length=4)
    with pytest.raises(vs.Error) as e:
        call(core, clip)
    assert str(e.value) == message


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda c, k: c.std.Trim(k, first=3, last=1),
                 "Trim: invalid last frame specified (last is less than first)", id="create-refuses"),
    pytest.param(lambda c, k: c.std.Trim(), 'Trim: argument "clip" is required', id="missing-argument"),
])
def test_host_errors_keep_the_host_text(core, call, message):
    clip = core.std.BlankClip(format=vs.GRAY8, length=4)
    with pytest.raises(vs.Error) as e:
        call(core, clip)
    assert str(e.value) == message


def test_callable_errors_come_back_as_error(core):
    def boom(**kw):
        raise ValueError("no luck with " + kw["x"])

    with pytest.raises(vs.Error, match="^ValueError: no luck with this$"):
        core.create_function(boom)(x="this")


def test_callables_are_called_safely_from_several_threads(core):
    from concurrent.futures import ThreadPoolExecutor

    f = core.create_function(lambda **kw: kw["n"] * 2)
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda n: f(n=n)["val"], range(64)))
    assert results == [2 * n for n in range(64)]


def test_namespaces_and_functions_are_inspectable(core):
    assert {"std", "resize"} <= set(dir(core))
    assert {"Trim", "Splice", "BlankClip"} <= set(dir(core.std))
    trim = core.std.Trim
    assert trim.signature == "clip:vnode;first:int:opt;last:int:opt;length:int:opt;"
    assert trim.return_type == "clip:vnode;"
    params = inspect.signature(trim).parameters
    assert list(params) == ["clip", "first", "last", "length"]
    assert params["clip"].default is inspect.Parameter.empty and params["first"].default is None
    names = {p.namespace: p for p in core.plugins()}
    assert names["std"].identifier and "Trim" in [f.name for f in names["std"].functions()]


@pytest.mark.parametrize("lookup", [
    pytest.param(lambda c: c.nosuchnamespace, id="namespace"),
    pytest.param(lambda c: c.std.NoSuchFunction, id="function"),
])
def test_missing_names_are_attribute_errors(core, lookup):
    with pytest.raises(AttributeError):
        lookup(core)


def test_cores_have_settable_threads_and_cache(core):
    core.num_threads = 3
    core.max_cache_size = 200
    assert core.num_threads == 3
    assert core.max_cache_size == 200
    assert vs.core is vs.core
    assert vs.core != vs.Core(threads=1)
