"""What every part of the benchmark shares: where the project is, the
default extension list and marker, how it speaks and fails."""

import os
import shlex
import subprocess

# The project: two levels above this file (bench/benchlib/).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXT_LIST = ".c;.h;.asm;.inf;.dsc;.fdf;.uni;.vfr;.txt;.xml;.bat"
TAG = "Tag_SC"
TIME = "/usr/bin/time"


class BenchError(Exception):
    pass


def say(*parts):
    print(*parts, flush=True)


def run_quiet(args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise BenchError("%s failed:\n%s" % (shlex.join(args), done.stdout[-4000:]))


def percentile(sorted_values, fraction):
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


def print_rows(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for r in rows:
        say("  " + r[0].ljust(widths[0]) + "".join("  " + v.rjust(w) for v, w in zip(r[1:], widths[1:])))


def load_average():
    # Other work on the machine skews the figures; say how much there was.
    return "%.2f" % os.getloadavg()[0]
