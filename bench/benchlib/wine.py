"""The Windows programs under wine64: how they are started, the prefix they
run in, paths as they see them."""

import os
import subprocess

from benchlib.common import ROOT, say

# Runs a Windows program under wine64 in the project's own prefix.
WINE_RUN = os.path.join(ROOT, "tools", "wine64-run")


def z_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_prefix(quiet=False):
    """Starts the prefix's wineserver, so that no run pays for its start."""
    # Exits non-zero when the prefix's wineserver is up already (another
    # test run may have started it); the warm-up run shows whether Wine works.
    code = subprocess.run([os.path.join(ROOT, "tools", "wine-prefix"), "start"]).returncode
    if code != 0 and not quiet:
        say("tools/wine-prefix start exited with %d (its wineserver may be up already); "
            "going on" % code)


def warm_command(exe):
    """What reads Wine's own files, and the program's, again before a cold
    run: a Windows machine keeps its system files warm."""
    return [WINE_RUN, exe, "--version"]
