"""The type stubs beside the extension modules name what the modules hold, no more, no less."""

import ast
import importlib
import pathlib

import pytest

import epdkit
from epdkit import _build

MODULES = (["_core", "_sim", "_writer"] + (["_mqtt"] if _build.MQTT else [])
           + ["_" + lib for lib in _build.BOARD_LIBRARIES])


def stub_names(tree):
    """Top-level names a stub declares (type aliases aside), and the members of its classes."""
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    return names, members


def public(names):
    return {name for name in names if not name.startswith("__")}


@pytest.mark.parametrize("name", MODULES)
def test_a_stub_declares_what_its_module_holds(name):
    module = importlib.import_module("epdkit." + name)
    stub = pathlib.Path(epdkit.__file__).parent / f"{name}.pyi"
    names, members = stub_names(ast.parse(stub.read_text()))
    assert names == public(dir(module))
    for cls, declared in members.items():
        assert public(declared) == public(vars(getattr(module, cls))), cls
