"""The programs timed, built in Release builds of their own where not given."""

import os

from benchlib.common import BenchError, ROOT, run_quiet, say


def cmake_build(build_dir, targets, toolchain=None):
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        args = ["cmake", "--no-warn-unused-cli", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                "-DVELTRANE_WERROR=ON", "-DCMAKE_BUILD_TYPE=Release"]
        if toolchain:
            args.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", toolchain))
        say("configuring " + build_dir)
        run_quiet(args)
    say("building %s in %s" % (" ".join(targets), build_dir))
    run_quiet(["cmake", "--build", build_dir, "--target"] + targets)


def programs(build_dir, wanted, toolchain=None):
    """`wanted`: (target, given path or None, path in the build) for each
    program; builds those not given, returns every path."""
    targets = [target for target, given, _ in wanted if not given]
    if targets:
        cmake_build(build_dir, targets, toolchain)
    paths = []
    for _, given, built in wanted:
        path = os.path.abspath(given or os.path.join(build_dir, built))
        if not os.path.isfile(path):
            raise BenchError("no program at " + path)
        paths.append(path)
    return paths


def native_programs(opts, want):
    collect = opts.collect
    default_collect = os.path.join(ROOT, "build", "native-release", "app", "veltrane-collect")
    if not collect and os.path.isfile(default_collect):
        collect = default_collect
    table = {"veltrane-collect": ("veltrane-collect", collect, "app/veltrane-collect"),
             "floor_posix": ("floor_posix", opts.floor, "bench/floor_posix")}
    found = programs(opts.build_dir, [table[n] for n in table if want(n)])
    return dict(zip([n for n in table if want(n)], found))


def windows_programs(opts, want):
    table = {"veltrane-collect.exe": ("veltrane-collect", opts.collect_exe,
                                      "app/veltrane-collect.exe"),
             "floor_win32.exe": ("floor_win32", opts.floor_exe, "bench/floor_win32.exe")}
    found = programs(opts.win_build_dir, [table[n] for n in table if want(n)],
                     "toolchain-mingw-x86_64.cmake")
    return dict(zip([n for n in table if want(n)], found))
