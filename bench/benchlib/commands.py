"""The commands timed: the console host at its default and fixed counts,
the floors, grep and ripgrep at its default and fastest settings, and the
index's re-runs."""

import os
import shlex
import shutil

from benchlib.builds import native_programs, windows_programs
from benchlib.common import BenchError, TIME
from benchlib.wine import WINE_RUN, z_path

# "-1t": the same program with --read-ahead 0, every file read by the
# walk's own thread.
# "floor_posix-dtype": the floor taking kinds from the listing, stronger
# than the floor (one stat per entry) the targets are set against.
COMMAND_NAMES = ["veltrane-collect", "veltrane-collect-1t", "floor_posix", "floor_posix-dtype",
                 "grep+cp", "rg-j1+cp", "rg+cp", "rg-j16+cp",
                 "veltrane-collect.exe", "veltrane-collect.exe-1t", "floor_win32.exe"]


class Command:
    def __init__(self, name, stages, cwd=None, group="native", needs_mirror=False, shown=None,
                 keep_mirror=False, before=None):
        self.name = name
        self.keep_mirror = keep_mirror  # a re-run: the copies of the run before stand
        self.before = before  # untimed, before every run
        self.stages = stages
        self.cwd = cwd
        self.group = group
        self.needs_mirror = needs_mirror
        self.shown = shown or " | ".join(shlex.join(s) for s in stages)
        self.times = []
        self.peaks = []
        self.requests = []  # on a share: each timed run's requests by kind
        self.summary = False  # given --summary: the workers each run ended with are read
        self.workers = []  # of each timed run
        self.warmup_workers = None
        self.last_workers = None
        self.expect_out = None  # what its standard output must be, where known
        self.wine_warm = None  # under Wine with --cold: starts Wine after the drop, untimed


def build_commands(opts, src, mirror):
    ext, tag = opts.ext, opts.tag
    globs = ["*" + e.strip() for e in ext.split(";") if e.strip()]
    cp = ["xargs", "-0", "-r", "cp", "--parents", "-n", "-t", mirror]
    wanted = set(opts.only.split(",")) if opts.only else None
    fixed_suffixes = ["-1t"] + ["-r%d" % n for n in opts.counts or []]
    known = set(COMMAND_NAMES) | {base + f for base in ("veltrane-collect", "veltrane-collect.exe")
                                  for f in fixed_suffixes}
    if wanted and not wanted <= known:
        raise BenchError("no command named %s" % ", ".join(sorted(wanted - known)))
    cmds = []

    def want(name):
        return wanted is None or name in wanted

    def add(cmd):
        if want(cmd.name):
            cmds.append(cmd)

    def console_host(name, runner, program, source, group):
        """The console host at its default and, with --counts, at each fixed
        count, every one of them then with --summary so that all do the
        same work and the default's workers can be read."""
        summary = ["--summary"] if opts.counts is not None else []
        fixed = [("-1t", 0)] if not opts.counts or 0 not in opts.counts else []
        fixed += [("-r%d" % n, n) for n in opts.counts or []]
        for suffix, count in [("", None)] + fixed:
            read_ahead = ["--read-ahead", str(count)] if count is not None else []
            cmd = Command(name + suffix, [runner + [program, "--no-index"] + summary + read_ahead
                                          + ["--ext", ext, "--tag", tag, source]], group=group)
            cmd.summary = bool(summary)
            add(cmd)

    native = native_programs(opts, lambda n: (want(n) or want(n + "-dtype")
                                              or any(want(n + f) for f in fixed_suffixes)))
    if "veltrane-collect" in native:
        console_host("veltrane-collect", [], native["veltrane-collect"], src, "native")
    if "floor_posix" in native:
        add(Command("floor_posix", [[native["floor_posix"], src, ext, tag]]))
        add(Command("floor_posix-dtype", [[native["floor_posix"], "--d-type", src, ext, tag]]))
    grep = ["grep", "-rlZF"] + ["--include=" + g for g in globs]
    grep += ["--exclude-dir=[Bb][Uu][Ii][Ll][Dd]", "--", tag, "."]
    add(Command("grep+cp", [grep, cp], cwd=src, needs_mirror=True,
                shown="cd SRC && %s | %s" % (shlex.join(grep), shlex.join(cp))))
    rg_filters = ["-uu"]
    for g in globs:
        rg_filters += ["-g", g]
    rg_filters += ["--iglob", "!build/"]
    for name, threads in (("rg-j1+cp", ["-j1"]), ("rg+cp", []), ("rg-j16+cp", ["-j16"])):
        rg = ["rg", "-l", "-0", "-F"] + threads + rg_filters + ["--", tag, "."]
        add(Command(name, [rg, cp], cwd=src, needs_mirror=True,
                    shown="cd SRC && %s | %s" % (shlex.join(rg), shlex.join(cp))))
    if not os.access(TIME, os.X_OK):
        raise BenchError("%s is missing (tools/setup.sh installs it)" % TIME)
    for cmd in cmds:
        for stage in cmd.stages:
            if shutil.which(stage[0]) is None:
                raise BenchError("%s is missing (tools/setup.sh installs it)" % stage[0])

    if opts.wine:
        win = windows_programs(opts, lambda n: want(n) or any(want(n + f) for f in fixed_suffixes))
        wine = [WINE_RUN]
        zsrc = z_path(src)
        if "veltrane-collect.exe" in win:
            console_host("veltrane-collect.exe", wine, win["veltrane-collect.exe"], zsrc, "wine")
        if "floor_win32.exe" in win:
            add(Command("floor_win32.exe", [wine + [win["floor_win32.exe"], zsrc, ext, tag]],
                        group="wine"))
    return cmds


def index_commands(opts, src, workdir, facts_expected=None):
    """Re-runs over standing copies with the index against without it, and
    first runs (no index yet) against runs without it; natively, the facts
    floor (`facts_expected`: what it must print, where the tree tells)."""
    ext, tag = opts.ext, opts.tag
    # One index directory per program: a first run of one removes its own
    # index only, never the one the other program's re-runs stand on.
    index_root = os.path.join(workdir, "index")
    shutil.rmtree(index_root, ignore_errors=True)

    def fresh_index(index_dir):
        return lambda: shutil.rmtree(index_dir, ignore_errors=True)

    native = native_programs(opts, lambda n: True)
    native_index = os.path.join(index_root, "native")
    groups = [("", native["veltrane-collect"], [], src, native_index, native_index, "native")]
    if opts.wine:
        exe = windows_programs(opts, lambda n: n == "veltrane-collect.exe")["veltrane-collect.exe"]
        wine_index = os.path.join(index_root, "wine")
        groups.append((".exe", exe, [WINE_RUN], z_path(src),
                       z_path(wine_index), wine_index, "wine"))
    cmds = []
    summary = ["--summary"] if opts.counts is not None else []
    for suffix, program, runner, source, index, index_dir, group in groups:
        base = runner + [program, "--ext", ext, "--tag", tag] + summary
        rerun = [Command("rerun-index" + suffix, [base + ["--index-dir", index, source]],
                         group=group, keep_mirror=True)]
        # With --counts, the re-run with the index at each fixed count too,
        # all sharing the one index, which the unchanged tree keeps as it is.
        rerun += [Command("rerun-index%s-r%d" % (suffix, n),
                          [base + ["--read-ahead", str(n), "--index-dir", index, source]],
                          group=group, keep_mirror=True) for n in opts.counts or []]
        for c in rerun:
            c.summary = bool(summary)
        cmds += rerun + [
            Command("rerun-no-index" + suffix, [base + ["--no-index", source]], group=group,
                    keep_mirror=True),
            Command("first-index" + suffix, [base + ["--index-dir", index, source]],
                    group=group, before=fresh_index(index_dir)),
            Command("first-no-index" + suffix, [base + ["--no-index", source]], group=group),
            # An extension list without a dot holds no extension: every
            # directory is listed and no file examined, which is what every
            # re-run costs at least, whatever the index answers.
            Command("walk-alone" + suffix, [runner + [program, "--ext", "-", "--tag", tag]
                                            + summary + ["--no-index", source]],
                    group=group, keep_mirror=True),
        ]
    # The least a re-run trusting its index can do natively: what the walk
    # alone does, and one fstatat per file of interest.
    facts = Command("facts-floor", [[native["floor_posix"], "--facts", src, ext]],
                    keep_mirror=True)
    facts.expect_out = facts_expected
    cmds.append(facts)
    if opts.only:
        cmds = [c for c in cmds if c.name in opts.only.split(",")]
    return cmds
