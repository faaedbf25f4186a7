"""Go! in the real window under wine64 and Xvfb, against the Windows
console host, and the trees only the window's loads need."""

import os
import random
import re
import shutil
import statistics
import subprocess

from benchlib import runs
from benchlib.builds import programs
from benchlib.commands import Command
from benchlib.common import BenchError, ROOT, TAG, load_average, say
from benchlib.reports import check_sets, mirror_listing
from benchlib.runs import run_once
from benchlib.trees import make_corpus
from benchlib.wine import WINE_RUN, start_prefix, z_path

WINDOW_LINE = re.compile(r"run ([0-9.]+) ms slowest-answer ([0-9.]+) ms (\S+)")
BIG_FILE_BYTES = 1 << 30


def prepare_big_tree(workdir, size):
    """A few small files and one large text file holding the marker at its end."""
    src = os.path.join(workdir, "big-%d" % size, "src")
    big = os.path.join(src, "big", "big.txt")
    if os.path.isfile(big) and os.path.getsize(big) == size + len(TAG) + 2:
        return src
    if os.path.exists(os.path.dirname(src)):
        shutil.rmtree(os.path.dirname(src))
    rng = random.Random(7)
    block = make_corpus(rng, 1 << 20)[: 1 << 20]
    for d in range(4):
        os.makedirs(os.path.join(src, "d%d" % d))
        for f in range(50):
            with open(os.path.join(src, "d%d" % d, "f%d.c" % f), "wb") as out:
                out.write(block[: 2000 + 100 * f] + (b"/* Tag_SC */\r\n" if f % 3 == 0 else b""))
    os.makedirs(os.path.dirname(big))
    with open(big, "wb") as out:
        written = 0
        while written < size:
            part = block[: min(len(block), size - written)]
            out.write(part)
            written += len(part)
        out.write(TAG.encode() + b"\r\n")
    return src


def made_before(src):
    """True where a whole tree stands at `src` from an earlier run; else its
    folder is cleared for a new one, to be stamped once complete."""
    if os.path.isfile(os.path.join(os.path.dirname(src), "made")):
        return True
    if os.path.exists(os.path.dirname(src)):
        shutil.rmtree(os.path.dirname(src))
    return False


def prepare_copies_tree(workdir, copies):
    """`copies` small tagged files, 200 to a directory: a re-run over their
    standing copies logs two lines for each."""
    src = os.path.join(workdir, "copies-%d" % copies, "src")
    if made_before(src):
        return src
    for i in range(copies):
        d = os.path.join(src, "d%03d" % (i // 200))
        if i % 200 == 0:
            os.makedirs(d)
        with open(os.path.join(d, "f%03d.c" % (i % 200)), "wb") as out:
            out.write(b"int x; /* Tag_SC */\r\n")
    open(os.path.join(os.path.dirname(src), "made"), "w").close()
    return src


def prepare_folder_tree(workdir, files):
    """One directory holding `files` files of interest, one in a hundred tagged."""
    src = os.path.join(workdir, "folder-%d" % files, "src")
    if made_before(src):
        return src
    os.makedirs(src)
    for i in range(files):
        with open(os.path.join(src, "f%06d.c" % i), "wb") as out:
            out.write(b"int x; /* Tag_SC */\r\n" if i % 100 == 0 else b"int y;\r\n")
    open(os.path.join(os.path.dirname(src), "made"), "w").close()
    return src


# "tree": Go!, the re-run and the large file on the tree; "copies": a
# re-run over COPIES standing copies; "folder": one folder of FOLDER_FILES.
WINDOW_LOADS = ["tree", "copies", "folder"]
COPIES = 20000
FOLDER_FILES = 100000


def time_window(opts, src, mirror, logdir, expected):
    """Go! in the real window against veltrane-collect.exe, interleaved."""
    exe, gui, timer = programs(opts.win_build_dir, [
        ("veltrane-collect", opts.collect_exe, "app/veltrane-collect.exe"),
        ("veltrane", None, "app/veltrane.exe"),
        ("window_timer", None, "bench/window_timer.exe")], "toolchain-mingw-x86_64.cmake")
    start_prefix(quiet=True)
    if runs.BUSY:
        # Held through every load, the untimed trees' making included.
        runs.BUSY.start()
    wine = WINE_RUN
    xvfb = os.path.join(ROOT, "tools", "with-xvfb")
    work = os.path.join(logdir, "window")
    os.makedirs(work, exist_ok=True)
    out = os.path.join(logdir, "window.txt")
    console = Command("veltrane-collect.exe", [[wine, exe, "--ext", opts.ext, "--tag", opts.tag,
                                                z_path(src)]], group="wine")
    window_times, answers, listings = [], [], {"console": [], "window": []}

    def window_runs(tree, runs=1, keep_mirror=False):
        """Go! `runs` times in one window; a (seconds, slowest answer ms) pair per run."""
        if os.path.exists(out):
            os.remove(out)
        args = [xvfb, wine, timer, "--program=" + gui, "--source=" + tree, "--ext=" + opts.ext,
                "--work=" + work, "--out=" + out, "--rounds=1", "--runs=%d" % runs]
        if keep_mirror:
            args.append("--keep-mirror")
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            found = WINDOW_LINE.findall(f.read())
        if done.returncode != 0 or len(found) != runs or any(m[2] != "done" for m in found):
            raise BenchError("the window run did not end with '...........Done'")
        return [(float(m[0]) / 1000, float(m[1])) for m in found]

    def window_run():
        return window_runs(src)[0]

    def append_floor(log_file):
        """Seconds the box alone takes to take `log_file` in one append."""
        if os.path.exists(out):
            os.remove(out)
        done = subprocess.run([xvfb, wine, timer, "--append-floor=" + log_file, "--out=" + out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            found = re.findall(r"floor ([0-9.]+) ms", f.read())
        if done.returncode != 0 or len(found) != 1:
            raise BenchError("the box's one append could not be timed")
        return float(found[0]) / 1000

    loads = set(opts.window_loads.split(",")) if opts.window_loads else set(WINDOW_LOADS)
    if not loads <= set(WINDOW_LOADS):
        raise BenchError("no window load named %s" % ", ".join(sorted(loads - set(WINDOW_LOADS))))
    status = 0
    if "tree" in loads:
        status = time_window_tree(opts, src, mirror, logdir, expected, console, window_runs,
                                  window_run, gui, listings, window_times, answers)
    return time_window_loads(opts, loads, logdir, exe, wine, window_runs, append_floor) or status


def time_window_loads(opts, loads, logdir, exe, wine, window_runs, append_floor):
    """The window's re-runs over many standing copies against the console
    host's, and its answers during runs over one folder of many files."""
    workdir = os.path.dirname(logdir)
    rounds = 1 if opts.smoke else opts.rounds
    status = 0
    if "copies" in loads:
        copies = 300 if opts.smoke else COPIES
        src = prepare_copies_tree(workdir, copies)
        mirror = os.path.join(os.path.dirname(src), "labz")
        console = Command("veltrane-collect.exe", [[wine, exe, "--ext", opts.ext, "--tag",
                                                    opts.tag, z_path(src)]],
                          group="wine", keep_mirror=True)
        # What Wine's start costs the console host, taken off its time: the
        # window's is timed from the click.
        startup = Command("veltrane-collect.exe --version", [[wine, exe, "--version"]],
                          group="wine", keep_mirror=True)
        if len(mirror_listing(mirror)) != copies:
            if os.path.exists(mirror):
                shutil.rmtree(mirror)
            run_once(console, mirror, logdir)
        # The log a re-run writes, as the console host writes it: the box
        # alone takes it in one append, the least any window can do.
        log_file = os.path.join(logdir, "copies-log.txt")
        with open(log_file, "wb") as f:
            if subprocess.run(console.stages[0], stdin=subprocess.DEVNULL, stdout=f,
                              stderr=subprocess.DEVNULL).returncode != 0:
                raise BenchError("the console host's re-run failed")
        floors = []
        firsts, seconds, answers = [], [], []
        load_before = load_average()
        for r in range(rounds):
            for which in (["console", "window"] if r % 2 == 0 else ["window", "console"]):
                if which == "console":
                    console.times.append(run_once(console, mirror, logdir)[0])
                    startup.times.append(run_once(startup, mirror, logdir)[0])
                else:
                    (first, a1), (second, a2) = window_runs(src, runs=2, keep_mirror=True)
                    firsts.append(first)
                    seconds.append(second)
                    answers += [a1, a2]
                    floors.append(append_floor(log_file))
            say("re-run over %d copies, round %d/%d done" % (copies, r + 1, rounds))
        standing = len(mirror_listing(mirror))
        if standing != copies:
            say("FAILED: %d copies stand after the re-runs, not %d" % (standing, copies))
            status = 1
        c_med = statistics.median(console.times) - statistics.median(startup.times)
        f_med, s_med = statistics.median(firsts), statistics.median(seconds)
        say("")
        say("re-run over %d standing copies (%d log lines each), %d round(s), load average %s "
            "before, %s after:" % (copies, 2 * copies + 2, rounds, load_before, load_average()))
        say("  veltrane-collect.exe  median %.3f s (%.3f s less Wine's start, %.3f s)"
            % (statistics.median(console.times), c_med, statistics.median(startup.times)))
        fl_med = statistics.median(floors)
        say("  the box alone, the whole log in one append  median %.3f s  min %.3f s"
            % (fl_med, min(floors)))
        say("  window, first re-run  median %.3f s  min %.3f s  x console %.2f"
            "  x (console + one append) %.2f"
            % (f_med, min(firsts), f_med / c_med, f_med / (c_med + fl_med)))
        say("  window, second re-run in the same window  median %.3f s  min %.3f s  x first %.2f"
            % (s_med, min(seconds), s_med / f_med))
        say("  slowest answer of the window to a message during these re-runs: %.1f ms"
            % max(answers))
    if "folder" in loads:
        files = 2000 if opts.smoke else FOLDER_FILES
        src = prepare_folder_tree(workdir, files)
        fresh, rerun = [], []
        load_before = load_average()
        for r in range(rounds):
            # The timer removes the mirror first: the second run in the
            # window is a re-run over the first's copies.
            fresh_run, rerun_run = window_runs(src, runs=2)
            fresh.append(fresh_run)
            rerun.append(rerun_run)
            say("one folder of %d files, round %d/%d done" % (files, r + 1, rounds))
        mirror = os.path.join(os.path.dirname(src), "labz")
        if os.path.exists(mirror):
            shutil.rmtree(mirror)
        say("")
        say("one folder of %d files (%s), %d round(s), load average %s before, %s after:"
            % (files, src, rounds, load_before, load_average()))
        say("  first run   median %.3f s, slowest answer %.1f ms"
            % (statistics.median(t for t, _ in fresh), max(a for _, a in fresh)))
        say("  re-run      median %.3f s, slowest answer %.1f ms"
            % (statistics.median(t for t, _ in rerun), max(a for _, a in rerun)))
    return status


def time_window_tree(opts, src, mirror, logdir, expected, console, window_runs, window_run, gui,
                     listings, window_times, answers):

    say("tree: " + src)
    say("window: Go! in %s, from the click to '...........Done'; console: %s" % (gui, console.shown))
    rounds = 1 if opts.smoke else opts.rounds
    if not opts.smoke:
        run_once(console, mirror, logdir)
        window_run()
    for r in range(rounds):
        pair = ["console", "window"] if r % 2 == 0 else ["window", "console"]
        for which in pair:
            if which == "console":
                seconds, _, _ = run_once(console, mirror, logdir)
                console.times.append(seconds)
            else:
                if os.path.exists(mirror):
                    shutil.rmtree(mirror)
                seconds, answer = window_run()
                window_times.append(seconds)
                answers.append(answer)
            listings[which].append(mirror_listing(mirror))
        say("round %d/%d done" % (r + 1, rounds))

    # Go! again with every copy standing: each tagged file gives two log
    # lines. The mirror is the last round's, complete.
    standing = len(mirror_listing(mirror))
    rerun_console, rerun_first, rerun_second, rerun_answers = [], [], [], []
    for r in range(rounds):
        for which in (["console", "window"] if r % 2 == 0 else ["window", "console"]):
            if which == "console":
                seconds, _, _ = run_once(console, mirror, logdir, keep_mirror=True)
                rerun_console.append(seconds)
            else:
                (first, a1), (second, a2) = window_runs(src, runs=2, keep_mirror=True)
                rerun_first.append(first)
                rerun_second.append(second)
                rerun_answers += [a1, a2]
        say("re-run round %d/%d done" % (r + 1, rounds))
    if os.path.exists(mirror):
        shutil.rmtree(mirror)

    # The window's answers while one large tagged file is searched (and, with
    # no copy standing, copied).
    big_src = prepare_big_tree(os.path.dirname(logdir), (16 << 20) if opts.smoke else BIG_FILE_BYTES)
    big_mirror = os.path.join(os.path.dirname(big_src), "labz")
    if os.path.exists(big_mirror):
        shutil.rmtree(big_mirror)
    big_fresh = window_runs(big_src)[0]
    big_standing = window_runs(big_src, keep_mirror=True)[0]
    shutil.rmtree(big_mirror)

    say("")
    c_med, w_med = statistics.median(console.times), statistics.median(window_times)
    say("  veltrane-collect.exe  median %.3f s  min %.3f s" % (c_med, min(console.times)))
    say("  window (Go!)          median %.3f s  min %.3f s  x console %.2f"
        % (w_med, min(window_times), w_med / c_med))
    say("  slowest answer of the window to a message during a run: %.1f ms" % max(answers))
    say("re-run over %d standing copies (%d log lines each):" % (standing, 2 * standing + 2))
    rc_med = statistics.median(rerun_console)
    r1_med, r2_med = statistics.median(rerun_first), statistics.median(rerun_second)
    say("  veltrane-collect.exe  median %.3f s  min %.3f s" % (rc_med, min(rerun_console)))
    say("  window, first re-run  median %.3f s  min %.3f s  x console %.2f"
        % (r1_med, min(rerun_first), r1_med / rc_med))
    say("  window, second re-run in the same window  median %.3f s  min %.3f s  x first %.2f"
        % (r2_med, min(rerun_second), r2_med / r1_med))
    say("  slowest answer of the window to a message during a re-run: %.1f ms" % max(rerun_answers))
    size_mib = os.path.getsize(os.path.join(big_src, "big", "big.txt")) / (1 << 20)
    say("a tree with one %.0f MiB tagged text file (%s):" % (size_mib, big_src))
    say("  copy standing (searched only): run %.3f s, slowest answer %.1f ms"
        % big_standing)
    say("  no copy standing (searched and copied): run %.3f s, slowest answer %.1f ms"
        % big_fresh)
    reference, problems = check_sets(listings, expected)
    if problems:
        say("FAILED: the runs did not copy the same files:")
        for p in problems:
            say("  " + p)
        return 1
    say("both copied the same %d files" % len(reference))
    return 0
