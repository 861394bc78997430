#!/usr/bin/env python3
"""The Nautilus extension of Tessaro, imported under a stand-in of the gi
module: which selections get the menu item, and what its activation starts.

    nautilus_extension_test.py EXTENSION.py
"""
import os
import sys
import types
import unittest
from unittest import mock

EXTENSION = None  # the path of the extension, from the command line


class StubMenuItem:
    def __init__(self, name, label, tip, icon):
        self.name, self.label, self.tip, self.icon = name, label, tip, icon
        self.handlers = []

    def connect(self, signal, handler, *data):
        self.handlers.append((signal, handler, data))

    def activate(self):
        for signal, handler, data in self.handlers:
            if signal == "activate":
                handler(self, *data)


class StubLocation:
    def __init__(self, path):
        self.path = path

    def get_path(self):
        return self.path


class StubFile:
    """A file of the selection; `path` None for one that is not local."""

    def __init__(self, path):
        self.location = StubLocation(path)

    def get_location(self):
        return self.location


def load_extension(versions):
    """Imports the extension with a gi stand-in that offers `versions` of
    the Nautilus API; returns the module and the versions asked for."""
    asked = []
    gi = types.ModuleType("gi")

    def require_version(namespace, version):
        asked.append((namespace, version))
        if namespace == "Nautilus" and version not in versions:
            raise ValueError(f"Namespace {namespace} not available for version {version}")

    gi.require_version = require_version
    repository = types.ModuleType("gi.repository")
    gobject = types.ModuleType("GObject")
    gobject.GObject = type("GObject", (), {})
    nautilus = types.ModuleType("Nautilus")
    nautilus.MenuProvider = type("MenuProvider", (), {})
    nautilus.MenuItem = StubMenuItem
    repository.GObject = gobject
    repository.Nautilus = nautilus
    gi.repository = repository
    module = types.ModuleType("tessaro_extension")
    module.__file__ = EXTENSION
    with open(EXTENSION, encoding="utf-8") as source:
        code = compile(source.read(), EXTENSION, "exec")
    with mock.patch.dict(sys.modules, {"gi": gi, "gi.repository": repository}):
        exec(code, module.__dict__)
    return module, asked


class NautilusExtension(unittest.TestCase):
    def setUp(self):
        self.module, self.asked = load_extension({"4.0", "3.0"})
        which = mock.patch.object(self.module.shutil, "which", return_value="/usr/bin/Tessaro")
        self.which = which.start()
        self.addCleanup(which.stop)

    def items(self, paths, with_window=False):
        provider = self.module.TessaroMenuProvider()
        files = [StubFile(p) for p in paths]
        args = (object(), files) if with_window else (files,)
        return provider.get_file_items(*args)

    def test_the_api_of_nautilus_43_first_then_the_older_one(self):
        self.assertEqual(self.asked, [("Nautilus", "4.0")])
        _, asked = load_extension({"3.0"})
        self.assertEqual(asked, [("Nautilus", "4.0"), ("Nautilus", "3.0")])

    def test_which_selections_get_the_item(self):
        odd = os.fsdecode(b"/home/u/bad\xff.txt")
        # selection | the paths handed to Tessaro (None: no item)
        cases = [
            (["/home/u/a.txt"], ["/home/u/a.txt"]),
            (["/home/u/a.txt", "/home/u/photos"], ["/home/u/a.txt", "/home/u/photos"]),
            (["/home/u/-rf", odd], ["/home/u/-rf", odd]),
            ([None, "/home/u/a.txt"], ["/home/u/a.txt"]),  # a remote file is left out
            ([None], None),
            ([], None),
        ]
        for selection, handed in cases:
            for with_window in (False, True):
                with self.subTest(selection=selection, with_window=with_window):
                    items = self.items(selection, with_window)
                    if handed is None:
                        self.assertEqual(items, [])
                        continue
                    self.assertEqual(len(items), 1)
                    item = items[0]
                    self.assertEqual(item.label, "Tessaroに登録")
                    self.assertEqual(item.icon, "tessaro")
                    with mock.patch.object(self.module.subprocess, "Popen") as popen:
                        item.activate()
                    popen.assert_called_once()
                    args, kwargs = popen.call_args
                    # The program and "--" before the paths, as a list: no
                    # shell, and a name beginning with "-" is no option.
                    self.assertEqual(args[0], ["/usr/bin/Tessaro", "--", *handed])
                    self.assertFalse(kwargs.get("shell", False))
                    self.assertTrue(kwargs.get("start_new_session"))
                    # The name that is not UTF-8 goes out as its bytes.
                    self.assertEqual([os.fsencode(a) for a in args[0][2:]],
                                     [os.fsencode(p) for p in handed])

    def test_no_item_without_the_program(self):
        self.which.return_value = None
        self.assertEqual(self.items(["/home/u/a.txt"]), [])


if __name__ == "__main__":
    EXTENSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
