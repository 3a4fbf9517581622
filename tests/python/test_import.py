"""Importing epdkit costs no more than it must: no extension module, no numpy, no Pillow."""

import subprocess
import sys


def test_import_loads_neither_the_extension_modules_nor_numpy_nor_pillow():
    code = ("import sys, epdkit; print(sorted(m for m in sys.modules if m.startswith('epdkit._')"
            " and m not in ('epdkit._build', 'epdkit._canvas', 'epdkit._content', "
            "'epdkit._errors', 'epdkit._panel', 'epdkit._publish', 'epdkit._schedule') "
            "or m.split('.')[0] in ('numpy', 'PIL')))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout == "[]\n"
