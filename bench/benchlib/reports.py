"""The tables printed at the end, and the check that every command copied
the same files."""

import os
import re
import statistics

from benchlib.common import print_rows, say

FIXED_COUNT = re.compile(r"-r\d+$")
# What each group's re-run with the index is held against: the least a
# trusting re-run can do there (natively the facts floor; under Wine, with
# no such floor, the walk alone).
LEAST_RERUN = {"native": "facts-floor", "wine": "walk-alone.exe"}


def report_index(cmds):
    medians = {c.name: statistics.median(c.times) for c in cmds}
    rows = [("command", "median s", "min s", "peak MiB", "x without the index",
             "x least re-run")]
    for c in cmds:
        name = FIXED_COUNT.sub("", c.name)
        peer = (name.replace("walk-alone", "rerun-no-index") if name.startswith("walk-alone")
                else name.replace("-index", "-no-index"))
        ratio = "%.2f" % (medians[c.name] / medians[peer]) if (
            peer != name and peer in medians) else "-"
        least = LEAST_RERUN[c.group]
        to_least = "%.2f" % (medians[c.name] / medians[least]) if (
            least in medians and not name.startswith("first-")) else "-"
        rows.append((c.name, "%.3f" % medians[c.name], "%.3f" % min(c.times),
                     "%.1f" % (max(c.peaks) / 1024), ratio, to_least))
    print_rows(rows)
    say("  (rerun: the mirror of the run before standing, every copy refused, the index of "
        "the run before; first: a fresh mirror, no index yet; walk-alone: every directory "
        "listed, no file examined, against rerun-no-index: the least a re-run costs; "
        "facts-floor: floor_posix --facts, every directory listed and one fstatat per file "
        "of interest, nothing opened, on one thread; x least re-run: over the median of "
        "facts-floor for native commands, of walk-alone.exe under Wine)")


def report_counts(cmds, defaults):
    """Each default beside the same command at every fixed count it ran at,
    with the workers each of its runs ended with."""
    by_name = {c.name: c for c in cmds}
    medians = {c.name: statistics.median(c.times) for c in cmds}

    def ended(c):
        warm = "(%d) " % c.warmup_workers if c.warmup_workers is not None else ""
        return warm + " ".join(str(w) for w in c.workers)

    for default in defaults:
        fixed = [c for c in cmds if c.name == default + "-1t"
                 or FIXED_COUNT.sub("", c.name) == default and c.name != default]
        if default not in by_name or not fixed:
            continue
        d = by_name[default]
        say("")
        say("%s at its default against each fixed --read-ahead count, in the same rounds:"
            % default)
        rows = [("command", "median s", "min s", "x default", "workers at the end, by round")]
        for c in [d] + fixed:
            rows.append((c.name, "%.3f" % medians[c.name], "%.3f" % min(c.times),
                         "%.2f" % (medians[c.name] / medians[d.name]), ended(c)))
        print_rows(rows)
        fastest = min(fixed, key=lambda c: medians[c.name])
        say("  default / fastest fixed count (%s): %.2f"
            % (fastest.name, medians[d.name] / medians[fastest.name]))
        say("  (workers: as the --summary line names them, the untimed warm-up's in brackets%s)"
            % ("; %s-1t is --read-ahead 0" % default if default + "-1t" in by_name else ""))


def mirror_listing(mirror):
    found = set()
    for top, _, names in os.walk(mirror):
        for name in names:
            path = os.path.join(top, name)
            found.add((os.path.relpath(path, mirror), os.path.getsize(path)))
    return found


def check_sets(listings, expected):
    """Fails loudly unless every run of every command copied the same files."""
    reference_name, reference = None, None
    problems = []
    for name, runs in listings.items():
        for i, listing in enumerate(runs):
            if reference is None:
                reference = listing
                reference_name = name
            elif listing != reference:
                only_here = sorted(p for p, _ in listing - reference)[:10]
                missing = sorted(p for p, _ in reference - listing)[:10]
                problems.append("%s (run %d) differs from %s: extra %s, missing %s"
                                % (name, i + 1, reference_name, only_here, missing))
    if expected is not None and reference is not None:
        paths = sorted(p for p, _ in reference)
        if paths != expected:
            problems.append("%s copied %d files, the tree expects %d: extra %s, missing %s"
                            % (reference_name, len(paths), len(expected),
                               sorted(set(paths) - set(expected))[:10],
                               sorted(set(expected) - set(paths))[:10]))
    return reference, problems


def report(cmds):
    floors = {"native": "floor_posix", "wine": "floor_win32.exe"}
    medians = {c.name: statistics.median(c.times) for c in cmds}
    rgs = [c.name for c in cmds if c.name.startswith("rg")]
    fastest_rg = min(rgs, key=lambda n: medians[n]) if rgs else None
    rows = [("command", "median s", "min s", "peak MiB", "x floor", "x fastest rg")]
    for c in cmds:
        floor = floors[c.group]
        ratio = "%.2f" % (medians[c.name] / medians[floor]) if floor in medians else "-"
        to_rg = "%.2f" % (medians[c.name] / medians[fastest_rg]) if fastest_rg else "-"
        rows.append((c.name, "%.3f" % medians[c.name], "%.3f" % min(c.times),
                     "%.1f" % (max(c.peaks) / 1024), ratio, to_rg))
    print_rows(rows)
    groups = sorted({c.group for c in cmds})
    say("  (x floor: median over the median of %s; x fastest rg: over the median of %s)"
        % (" and ".join("%s for %s commands" % (floors[g], g) for g in groups),
           fastest_rg or "none: no rg ran"))
