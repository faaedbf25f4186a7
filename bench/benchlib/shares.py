"""The file share stand-in: bench/share_fs mounted over the tree's parent,
answering every request after a delay, and the requests it counts."""

import os
import re
import shutil
import statistics
import struct
import subprocess
import time

from benchlib.builds import programs
from benchlib.common import BenchError, ROOT, run_quiet, say

SHARE_FSNAME = "veltrane-bench-share"  # share_fs's name in the mount table
SHARE_CACHE_SECONDS = 1.0  # as share_fs tells the kernel
SHARE_DIR = re.compile(r"^/tmp/veltrane-bench-share\.(\d+)$")
# Requests as the share tables group them; forgets are never answered, so
# they cost nothing and are left out.
REQUEST_GROUPS = [
    ("lookup", ["lookup"]), ("getattr", ["getattr"]), ("setattr", ["setattr"]),
    ("dir", ["opendir", "readdir", "releasedir"]), ("open", ["open"]), ("read", ["read"]),
    ("close", ["flush", "release"]), ("create/write", ["create", "write", "mkdir", "fallocate"]),
    ("rename/link", ["rename", "link", "unlink", "rmdir", "symlink"]),
]
UNANSWERED = {"forget"}


def bench_run_alive(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return False
    return any(a.endswith(b"bench/run") or a == b"run" for a in args)


def mount_points():
    points = []
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            if fields[0] == SHARE_FSNAME:
                # The table escapes blanks and the like as octal.
                points.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)),
                                     fields[1]))
    return points


def unmount(point):
    for args in (["fusermount3", "-u", "-z", point], ["umount", "-l", point]):
        if shutil.which(args[0]) and subprocess.run(args, stderr=subprocess.DEVNULL).returncode == 0:
            return True
    return False


def clean_stale_shares():
    """Unmounts and removes what an interrupted run of this tool left."""
    for point in mount_points():
        m = SHARE_DIR.match(os.path.dirname(point))
        if m and int(m.group(1)) != os.getpid() and not bench_run_alive(int(m.group(1))):
            if unmount(point):
                say("unmounted %s, left by an interrupted run" % point)
    mounted = {os.path.dirname(p) for p in mount_points()}
    for name in os.listdir("/tmp"):
        path = os.path.join("/tmp", name)
        m = SHARE_DIR.match(path)
        if m and path not in mounted and not bench_run_alive(int(m.group(1))):
            shutil.rmtree(path, ignore_errors=True)


class Share:
    """share_fs over the tree's parent, mounted until close()."""

    def __init__(self, program, delay_us, backing):
        self.dir = "/tmp/veltrane-bench-share.%d" % os.getpid()
        self.mnt = os.path.join(self.dir, "mnt")
        self.counts_path = os.path.join(self.dir, "counts")
        self.backing = backing
        self.proc = None
        os.makedirs(self.mnt)
        self.log_path = os.path.join(self.dir, "share_fs.log")
        with open(self.log_path, "wb") as log:
            # A session of its own: a Ctrl+C at the terminal stops the
            # commands and this tool, which then unmounts the share itself.
            self.proc = subprocess.Popen([program, str(delay_us), self.counts_path, backing,
                                          self.mnt], stdout=log, stderr=log,
                                         start_new_session=True)
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.mnt):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                with open(self.log_path, errors="replace") as f:
                    raise BenchError("share_fs did not mount %s:\n%s" % (self.mnt, f.read()))
            time.sleep(0.05)
        with open(self.counts_path + ".names") as f:
            self.names = f.read().split()

    def counts(self):
        with open(self.counts_path, "rb") as f:
            data = f.read()
        return dict(zip(self.names, struct.unpack("<%dQ" % len(self.names), data)))

    def settled_counts(self):
        # A closed file's release reaches the share just after the program
        # ends: wait until the answered requests stop coming.
        last = self.counts()
        for _ in range(20):
            time.sleep(0.05)
            now = self.counts()
            if all(now[k] == last[k] for k in now if k not in UNANSWERED):
                return now
            last = now
        return last

    def close(self):
        if os.path.ismount(self.mnt):
            unmount(self.mnt)
        if self.proc is not None:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not os.path.ismount(self.mnt):
            shutil.rmtree(self.dir, ignore_errors=True)


def share_program(opts):
    if not os.path.exists("/dev/fuse"):
        raise BenchError("--share needs FUSE, and this machine has no /dev/fuse (the kernel's "
                         "fuse module, or a container given the device)")
    if not shutil.which("fusermount3"):
        raise BenchError("--share needs fusermount3 (package fuse3; tools/setup.sh installs it)")
    if opts.share_fs:
        return programs(opts.build_dir, [("share_fs", opts.share_fs, "bench/share_fs")])[0]
    try:
        return programs(opts.build_dir, [("share_fs", None, "bench/share_fs")])[0]
    except BenchError:
        # A build configured before libfuse3 was installed has no such target.
        run_quiet(["cmake", "-S", ROOT, "-B", opts.build_dir])
        try:
            return programs(opts.build_dir, [("share_fs", None, "bench/share_fs")])[0]
        except BenchError as e:
            raise BenchError("bench/share_fs could not be built: it needs libfuse3-dev "
                             "(tools/setup.sh installs it)\n%s" % e)


def requests_per(cmds, of_interest, dirs):
    """Median requests of each command's timed runs, per file of interest by
    group, and in all per file of interest and per directory."""
    rows = [("requests", *[g for g, _ in REQUEST_GROUPS], "other", "all/file", "all/dir")]
    grouped = {k for _, kinds in REQUEST_GROUPS for k in kinds}
    for c in cmds:
        med = {k: statistics.median(r[k] for r in c.requests) for k in c.requests[0]}
        cells = [sum(med[k] for k in kinds) for _, kinds in REQUEST_GROUPS]
        cells.append(sum(v for k, v in med.items() if k not in grouped | UNANSWERED))
        total = sum(cells)
        rows.append((c.name, *["%.2f" % (v / of_interest) for v in cells],
                     "%.2f" % (total / of_interest), "%.2f" % (total / dirs)))
    return rows
