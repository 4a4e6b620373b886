"""The reference pages of plugin functions: docs/reference of the source
tree, generated from the plugins' argument tables, installed in the folder
`reference` beside this module."""

import os

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")


def page(namespace, name):
    """The page of namespace.name as Markdown text, or None without one."""
    try:
        with open(os.path.join(FOLDER, f"{namespace}.{name}.md"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def describe(function):
    """A function's page, or its signature where it has none."""
    text = page(function.namespace, function.name)
    if text is not None:
        return text
    returns = f" -> {function.return_type}" if function.return_type else ""
    return f"{function.namespace}.{function.name}({function.signature}){returns}\n"
