"""The reference pages generated from the argument tables: every function of
the project's small plugins has one, and a function's page is its __doc__
and what `framehost plugins NS.FN` prints."""

import pydoc

import pytest

import framehost as vs
from framehost import reference
from conftest import framehost_command

# Namespaces whose every function has an argument table.
COMPLETE = ["dct", "glyphon", "kerno", "lissar", "sp"]
# Toolkit functions with a table so far.
TOOLKIT = ["Super", "Finest", "Analyze", "Recalculate", "Degrain", "Compensate", "BlockFPS", "Flow", "FlowBlur",
           "FlowInter", "FlowFPS", "Mask", "SCDetection"]


def functions_with_pages():
    found = []
    for ns in COMPLETE:
        found += [(ns, f.name) for f in getattr(vs.core, ns).functions()]
    return found + [("trvf", name) for name in TOOLKIT]


@pytest.mark.parametrize("ns,name", functions_with_pages(), ids=lambda v: str(v))
def test_the_page_is_the_functions_doc(ns, name):
    page = reference.page(ns, name)
    assert page is not None and page.startswith(f"# {ns}.{name}\n")
    function = getattr(getattr(vs.core, ns), name)
    assert function.__doc__ == page
    # Every argument of the registered signature has its row.
    for entry in filter(None, function.signature.split(";")):
        assert f"\n| {entry.split(':')[0]} | " in page, entry


def test_help_shows_the_page():
    text = pydoc.render_doc(vs.core.trvf.Degrain, renderer=pydoc.plaintext)
    assert "thscd1" in text and "Choosing thsad" in text


def test_a_function_without_a_page_is_described_by_its_signature():
    expected = "std.Trim(clip:vnode;first:int:opt;last:int:opt;length:int:opt;) -> clip:vnode;\n"
    assert vs.core.std.Trim.__doc__ == expected


@pytest.mark.parametrize("arg,code,out,err", [
    ("trvf.Degrain", 0, reference.page("trvf", "Degrain"), ""),
    ("std.Trim", 0, "std.Trim(clip:vnode;first:int:opt;last:int:opt;length:int:opt;) -> clip:vnode;\n", ""),
    ("trvf.Nothing", 1, "", "framehost: error: the namespace trvf has no function Nothing\n"),
    ("nope.Degrain", 1, "", "framehost: error: no plugin has the namespace nope\n"),
    ("Degrain", 1, "", "framehost: error: name a function as NAMESPACE.FUNCTION, e.g. trvf.Degrain, not 'Degrain'\n"),
])
def test_plugins_shows_one_function(arg, code, out, err):
    r = framehost_command("plugins", arg)
    assert (r.returncode, r.stdout.decode(), r.stderr.decode()) == (code, out, err)
