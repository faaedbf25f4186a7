"""One timed run of a command, and the conditions it runs under: a cold
cache, one core busy, fewer processors."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import time

from benchlib.common import BenchError, TIME, say
from benchlib.shares import SHARE_CACHE_SECONDS

DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches():
    os.sync()
    try:
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
    except OSError as e:
        raise BenchError("--cold drops the page cache before every run, which needs root "
                         "(%s must be writable): %s" % (DROP_CACHES, e.strerror))


# The spinner: it stops on its own when bench/run ends by any means, a
# SIGKILL included (the parent's death signal, and its parent checked every
# few hundredths of a second in case that could not be set).
SPINNER = """
import ctypes, os, signal, sys
parent = int(sys.argv[1])
try:
    ctypes.CDLL(None).prctl(1, int(signal.SIGKILL))  # PR_SET_PDEATHSIG
except (OSError, AttributeError):
    pass
while os.getppid() == parent:
    for _ in range(1 << 18):
        pass
"""


class BusyCore:
    """Another program keeping one core busy, as a machine doing other work,
    from start() to stop(); it tells how much of a core it actually got."""

    def __init__(self):
        self.proc = None
        self.held = 0.0  # wall seconds it was running
        self.got = 0.0  # processor seconds it had meanwhile
        self.runs = 0.0  # wall seconds of the commands' runs meanwhile
        self.got_in_runs = 0.0
        self.ended_early = False
        self.reported = False

    def start(self):
        if self.proc is not None:
            return
        # A session of its own: a Ctrl+C at the terminal reaches this tool,
        # which stops the spinner itself.
        self.proc = subprocess.Popen(pinned([sys.executable, "-S", "-c", SPINNER,
                                             str(os.getpid())]),
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        # Spinning, not starting up, when the first command starts.
        first = self.cpu_since = self.cpu()
        deadline = time.monotonic() + 5
        while self.cpu() - first < 0.05 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.since = time.monotonic()
        self.cpu_since = self.cpu()
        say("--busy: one core held by another process (pid %d) from here on" % self.proc.pid)

    def cpu(self):
        """Processor seconds the spinner has had so far."""
        try:
            with open("/proc/%d/schedstat" % self.proc.pid) as f:
                return int(f.read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            pass
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            return self.cpu_since if hasattr(self, "cpu_since") else 0.0

    def mark(self):
        """Taken just before a command starts; counted() when it ends."""
        return (time.perf_counter(), self.cpu()) if self.proc is not None else None

    def counted(self, mark):
        if mark is not None and self.proc is not None:
            self.runs += time.perf_counter() - mark[0]
            self.got_in_runs += self.cpu() - mark[1]

    def stop(self):
        if self.proc is None:
            return
        self.ended_early = self.proc.poll() is not None
        self.got += self.cpu() - self.cpu_since
        self.held += time.monotonic() - self.since
        if not self.ended_early:
            self.proc.kill()
        self.proc.wait()
        self.proc = None

    def describe(self):
        self.reported = True
        text = "busy: one core held by another process for %.1f s; it got %.2f of a core" % (
            self.held, self.got / self.held if self.held else 0.0)
        if self.runs:
            text += ", %.2f while the commands ran" % (self.got_in_runs / self.runs)
        if self.ended_early:
            text += " (IT ENDED BEFORE IT WAS STOPPED: the figures are not a busy machine's)"
        return text


BUSY = None  # the BusyCore of --busy
CORES = None  # the processors of --cores, as taskset takes them, or None


def pinned(stage):
    """`stage` held to the processors of --cores, if any."""
    return ["taskset", "-c", CORES] + stage if CORES else stage


def pick_cores(count):
    """The first `count` processors this tool may run on, as taskset takes
    them: a processor outside its own set would be refused, or not be this
    machine's to give."""
    allowed = sorted(os.sched_getaffinity(0))
    if count < 1 or count > len(allowed):
        raise BenchError("--cores takes 1 to %d, the processors this tool may use" % len(allowed))
    return ",".join(str(c) for c in allowed[:count])


def run_once(cmd, mirror, logdir, cold=False, share=None, keep_mirror=False):
    """Runs `cmd` against a fresh mirror (or the one standing); returns
    (seconds, peak KiB, the share's requests by kind or None)."""
    if os.path.exists(mirror) and not (keep_mirror or cmd.keep_mirror):
        shutil.rmtree(mirror)
    if cmd.before:
        cmd.before()
    if cmd.needs_mirror and not os.path.exists(mirror):
        os.mkdir(mirror)  # cp -t needs its target; the others make it themselves
    if cold:
        drop_caches()
        if cmd.wine_warm:
            # Wine's own files, and the program's, read again untimed: a
            # Windows machine keeps its system files warm, and only the
            # tree is to be cold.
            # To the null device: a pipe could stall (Wine's server keeps
            # inherited pipe ends open).
            if subprocess.run(cmd.wine_warm, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                raise BenchError("%s failed" % shlex.join(cmd.wine_warm))
            for stage in cmd.stages:
                with open(stage[1], "rb") as f:
                    while f.read(1 << 20):
                        pass
    if share:
        # What the kernel keeps of the share, it keeps for a second: no
        # command gets names or attributes from the one before it.
        time.sleep(SHARE_CACHE_SECONDS + 0.1)
    before = share.settled_counts() if share else None
    safe = "".join(c if c.isalnum() else "_" for c in cmd.name)
    err_path = os.path.join(logdir, safe + ".err")
    out_path = os.path.join(logdir, safe + ".out")
    rss_paths = [os.path.join(logdir, "%s.%d.rss" % (safe, i)) for i in range(len(cmd.stages))]
    procs = []
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        busy_mark = BUSY.mark() if BUSY else None
        started = time.perf_counter()
        stdin = subprocess.DEVNULL
        for i, stage in enumerate(cmd.stages):
            last = i == len(cmd.stages) - 1
            # A child forked from this interpreter would count the
            # interpreter's memory as its own peak; GNU time is small, and
            # its figure includes the stage's own children (xargs's cp).
            p = subprocess.Popen([TIME, "-q", "-f", "%M", "-o", rss_paths[i]] + pinned(stage),
                                 cwd=cmd.cwd, stdin=stdin,
                                 stdout=out if last else subprocess.PIPE, stderr=err)
            if stdin is not subprocess.DEVNULL:
                stdin.close()
            stdin = p.stdout
            procs.append(p)
        codes = [p.wait() for p in procs]
        seconds = time.perf_counter() - started
        if BUSY:
            BUSY.counted(busy_mark)
    requests = None
    if share:
        after = share.settled_counts()
        requests = {k: after[k] - before[k] for k in after}
    for code, stage in zip(codes, cmd.stages):
        if code != 0:
            with open(err_path, "rb") as f:
                tail = f.read()[-2000:].decode(errors="replace")
            raise BenchError("%s: %s exited with %d\n%s" % (cmd.name, stage[0], code, tail))
    if cmd.summary:
        with open(err_path, "rb") as f:
            # The Windows program ends its lines with CR LF.
            found = SUMMARY_WORKERS.findall(f.read().decode(errors="replace").replace("\r", ""))
        if not found:
            raise BenchError("%s: no --summary line naming its workers on standard error (in %s)"
                             % (cmd.name, err_path))
        cmd.last_workers = int(found[-1])
    if cmd.expect_out is not None:
        with open(out_path, "rb") as f:
            said = f.read().decode(errors="replace").strip()
        if said != cmd.expect_out:
            raise BenchError("%s printed %r where the tree needs %r" % (cmd.name, said,
                                                                       cmd.expect_out))
    peaks = []
    for path in rss_paths:
        with open(path) as f:
            peaks.append(int(f.read().split()[-1]))
    return seconds, max(peaks), requests


# The console host's --summary line names the workers a run ended with.
SUMMARY_WORKERS = re.compile(r"^veltrane-collect: .*?, [0-9.]+ s, (\d+) workers?(?:,|$)", re.M)
