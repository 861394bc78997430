# The context menu of Nautilus (nautilus-python): "Tessaroに登録" hands the
# selected files and folders to Tessaro, which registers them in the window
# already open in this session, or opens one. Only local files are offered;
# the paths go to the program as arguments after "--", never through a shell.
import os
import shutil
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus

PROGRAM = "Tessaro"
LABEL = "Tessaroに登録"
TIP = "選択したファイルとフォルダーを Tessaro の一覧に登録します"


def local_paths(files):
    """The paths of the local ones among `files` (others have none)."""
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if path:
            paths.append(path)
    return paths


def register(_item, paths):
    program = shutil.which(PROGRAM)
    if program is None:
        return
    # A session of its own: the window outlives the file manager.
    subprocess.Popen(
        [program, "--", *paths],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        close_fds=True,
        start_new_session=True,
    )


class TessaroMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    # Nautilus 43 (API 4.0) passes the files alone, older ones the window first.
    def get_file_items(self, *args):
        paths = local_paths(args[-1])
        if not paths or shutil.which(PROGRAM) is None:
            return []
        item = Nautilus.MenuItem(
            name="TessaroMenuProvider::Register", label=LABEL, tip=TIP, icon="tessaro"
        )
        item.connect("activate", register, paths)
        return [item]
