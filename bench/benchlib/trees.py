"""The generated tree, in a real firmware tree's shape, and what a tree
holds that the commands must agree on."""

import json
import math
import os
import random
import shutil
import statistics
import time

from benchlib.common import TAG, percentile, say

GENERATOR_VERSION = 2
INTEREST_WEIGHTS = {
    ".c": 25, ".h": 20, ".inf": 6, ".asm": 3, ".dsc": 1, ".fdf": 1, ".uni": 3,
    ".vfr": 1, ".txt": 3, ".xml": 2, ".bat": 1,
}
OTHER_WEIGHTS = {".py": 8, ".md": 3, ".bin": 5, ".obj": 8, ".lib": 4, ".efi": 6}
BINARY_EXTS = {".bin", ".obj", ".lib", ".efi"}
TOP_DIRS = [
    "MdePkg", "MdeModulePkg", "UefiCpuPkg", "ShellPkg", "NetworkPkg", "SecurityPkg",
    "CryptoPkg", "PcAtChipsetPkg", "FmpDevicePkg", "BoardPkg", "SiliconPkg", "PlatformPkg",
    "BaseTools", "IntelFsp2Pkg", "EmbeddedPkg", "SourceLevelDebugPkg",
]
SUB_DIRS = [
    "Include", "Library", "Universal", "Core", "Dxe", "Pei", "Smm", "Protocol", "Guid", "Ppi",
    "Ia32", "X64", "Arm", "AArch64", "Test", "Common", "Bus", "Pci", "Usb", "Acpi", "Console",
    "Disk", "Network", "Variable", "Capsule", "Setup", "Sample", "Source", "Conf", "Scripts",
    "Register", "Uefi", "Pi", "IndustryStandard", "Tcg", "Debug", "Timer", "Serial", "Spi",
    "Hii", "Fsp", "Ec", "Gpio", "Smbus", "Sata", "Nvme", "Tpm", "Logo",
]
NEAR_BUILD = ["BuildTools", "build_rules", "Rebuild", "Builder"]
NAME_WORDS = [
    "Pci", "Usb", "Bus", "Dxe", "Pei", "Smm", "Variable", "Runtime", "Boot", "Device", "Path",
    "Memory", "Allocation", "Base", "Lib", "Io", "Mmio", "Timer", "Serial", "Port", "Hob",
    "Report", "Status", "Code", "Acpi", "Table", "Smbios", "Console", "Graphics", "Output",
    "Simple", "Text", "Input", "Block", "Disk", "Partition", "Fat", "Capsule", "Update",
    "Security", "Hash", "Tcg", "Tpm", "Cpu", "Mp", "Services", "Cache", "Mtrr", "Gpio", "Spi",
]
C_WORDS = [
    "EFI_STATUS", "Status", "UINTN", "Index", "UINT32", "Value", "VOID", "Buffer", "EFI_HANDLE",
    "ImageHandle", "SystemTable", "gBS", "AllocatePool", "FreePool", "CopyMem", "ZeroMem",
    "DEBUG", "DEBUG_INFO", "ASSERT_EFI_ERROR", "EFI_SUCCESS", "EFI_NOT_FOUND", "Private",
    "Instance", "Protocol", "LocateProtocol", "if", "return", "while", "for", "NULL", "TRUE",
    "FALSE", "Length", "Offset", "Address", "PcdGet32", "MmioRead32", "IoWrite8", "Signature",
]
UTF16_EXTRA = ["\u00e9t\u00e9", "\u00fc\u00df", "\u65e5\u672c\u8a9e", "\u4e2d\u6587", "caf\u00e9"]
# Code units whose little-endian bytes spell the marker: a byte search (grep)
# finds them where a text search finds the marker itself.
TAG_TWIN = "\u6154\u5f67\u4353"


def pick(rng, weights):
    return rng.choices(list(weights), weights=list(weights.values()))[0]


def make_corpus(rng, size):
    lines = []
    total = 0
    while total < size:
        kind = rng.random()
        words = [rng.choice(C_WORDS) for _ in range(rng.randint(2, 9))]
        if kind < 0.1:
            line = "//"
            line += " " + " ".join(w.lower() for w in words)
        elif kind < 0.2:
            line = "#define " + "_".join(w.upper() for w in words[:3]) + " 0x%X" % rng.randrange(1 << 16)
        else:
            line = "  " * rng.randint(0, 4) + " ".join(words) + ";"
        line += "\r\n"
        lines.append(line)
        total += len(line)
    corpus = "".join(lines).encode("ascii")
    assert TAG.encode() not in corpus and b"\0" not in corpus
    return corpus


def slice_of(buf, rng, size):
    if size <= len(buf) // 2:
        at = rng.randrange(len(buf) // 2)
        return buf[at : at + size]
    return (buf * (size // len(buf) + 1))[:size]


# Sizes of the files of interest in a real firmware tree: the median, the
# 90th and the 99th percentile at their standard normal quantiles, and the
# largest. A log-normal fitted to the median and the 90th percentile would
# make the 99th nearly twice too large; log-linear pieces between the
# quantiles keep all three.
INTEREST_SIZE_KNOTS = [(0.0, 2700), (1.2816, 27000), (2.3263, 98000)]
INTEREST_SIZE_MAX = 360000


def interest_size(rng):
    z = rng.gauss(0.0, 1.0)
    knots = INTEREST_SIZE_KNOTS
    # Below the median the first piece goes on; beyond the last knot, the last.
    i = 1
    while i < len(knots) - 1 and z > knots[i][0]:
        i += 1
    (z0, s0), (z1, s1) = knots[i - 1], knots[i]
    log_size = math.log(s0) + (z - z0) * (math.log(s1) - math.log(s0)) / (z1 - z0)
    return min(INTEREST_SIZE_MAX, max(16, int(math.exp(log_size))))


def other_size(rng):
    if rng.random() < 0.001:
        return rng.randint(256 << 10, 4 << 20)  # the odd large image or table
    return min(4 << 20, max(16, int(rng.lognormvariate(math.log(3000), 1.2))))


def is_build_name(name):
    return name.lower() == "build"


def generate(src, files, seed):
    """Writes the tree; returns its description, the expected copies included."""
    rng = random.Random(seed)
    corpus = make_corpus(rng, 1 << 20)
    noise = rng.randbytes(1 << 20)
    # A real firmware tree holds about 4.6 files a directory.
    ndirs = max(12, round(files / 4.6))

    # dirs: (relative path, depth, excluded)
    dirs = [("", 0, False)]
    children = {"": set()}

    def add_dir(parent, name):
        rel = os.path.join(parent[0], name) if parent[0] else name
        if name in children[parent[0]]:
            return None
        children[parent[0]].add(name)
        children[rel] = set()
        entry = (rel, parent[1] + 1, parent[2] or is_build_name(name))
        dirs.append(entry)
        return entry

    for name in TOP_DIRS[: max(2, min(len(TOP_DIRS), ndirs // 40))]:
        add_dir(dirs[0], name)
    shallow = dirs[1:]
    build_dirs = []
    target_build = max(2, ndirs // 60)
    while len(dirs) < ndirs:
        # Packages get many directories near the top, fewer far down.
        parent = rng.choice(shallow if rng.random() < 0.3 else dirs)
        if parent[1] >= 8:
            continue
        r = rng.random()
        if len(build_dirs) < target_build and (r < 0.02 or len(dirs) > ndirs - target_build):
            name = "BUILD" if len(build_dirs) == 4 else ("Build", "build")[len(build_dirs) % 2]
        elif r < 0.03:
            name = rng.choice(NEAR_BUILD)
        else:
            name = rng.choice(SUB_DIRS)
            if rng.random() < 0.5:
                name += rng.choice(NAME_WORDS)
            if rng.random() < 0.01:
                name += " Sample"
        made = add_dir(parent, name)
        if made and is_build_name(name):
            build_dirs.append(made)
        if made and made[1] <= 2:
            shallow.append(made)

    all_weights = dict(INTEREST_WEIGHTS, **OTHER_WEIGHTS)
    names_in = {d[0]: set() for d in dirs}
    plan = []  # (dir entry, name, ext)

    def add_file(d, ext):
        while True:
            base = rng.choice(NAME_WORDS) + rng.choice(NAME_WORDS)
            if rng.random() < 0.5:
                base += str(rng.randrange(100))
            name = base + ext
            if name not in names_in[d[0]] and name not in children[d[0]]:
                names_in[d[0]].add(name)
                plan.append((d, name, ext))
                return

    # Every build directory holds files of interest, some tagged, so a walk
    # that enters one copies what it must not.
    for d in build_dirs:
        for ext in (".c", ".h", ".inf"):
            add_file(d, ext)
    while len(plan) < files:
        add_file(rng.choice(dirs), pick(rng, all_weights))

    ansi_interest = [i for i, p in enumerate(plan) if p[2] in INTEREST_WEIGHTS and not p[0][2]]
    utf16 = set()
    for i, p in enumerate(plan):
        if p[2] == ".uni" and rng.random() < 0.6 or p[2] == ".txt" and rng.random() < 0.05:
            utf16.add(i)
    if not utf16:
        utf16.add(next(i for i in ansi_interest))
    ansi_interest = [i for i in ansi_interest if i not in utf16]
    tagged = set(rng.sample(ansi_interest, max(1, round(len(ansi_interest) / 100))))
    live_utf16 = sorted(i for i in utf16 if not plan[i][0][2])
    if live_utf16:
        tagged.update(rng.sample(live_utf16, max(1, len(live_utf16) // 50)))
    expected = sorted(os.path.join(plan[i][0][0], plan[i][1]) for i in tagged)
    # Decoys: the marker where it must not be collected.
    decoys = [i for i, p in enumerate(plan) if p[0][2] and p[2] in INTEREST_WEIGHTS]
    decoys = set(rng.sample(decoys, max(1, len(decoys) // 3))) if decoys else set()
    others = [i for i, p in enumerate(plan) if p[2] not in INTEREST_WEIGHTS]
    if others:
        decoys.update(rng.sample(others, max(1, len(others) // 100)))

    os.makedirs(src)
    for d in dirs[1:]:
        os.makedirs(os.path.join(src, d[0]), exist_ok=True)
    total = 0
    interest_sizes = []
    for i, (d, name, ext) in enumerate(plan):
        size = interest_size(rng) if ext in INTEREST_WEIGHTS else other_size(rng)
        mark = i in tagged or i in decoys
        if i in utf16:
            chars = slice_of(corpus, rng, max(8, size // 2)).decode("ascii")
            extra = rng.choice(UTF16_EXTRA)
            at = rng.randrange(len(chars))
            chars = chars[:at] + extra + chars[at:]
            if mark:
                at = rng.randrange(len(chars))
                chars = chars[:at] + "\r\n// " + TAG + " " + TAG_TWIN + "\r\n" + chars[at:]
            data = b"\xff\xfe" + chars.encode("utf-16-le")
        elif ext in BINARY_EXTS:
            data = slice_of(noise, rng, size)
            if mark:
                at = rng.randrange(len(data))
                data = data[:at] + TAG.encode() + data[at:]
            elif TAG.encode() in data:
                data = data.replace(TAG.encode(), b"Tag_sc")
        else:
            data = slice_of(corpus, rng, size)
            if mark:
                line = data.find(b"\n", rng.randrange(len(data)))
                at = 0 if line < 0 else line + 1
                data = data[:at] + b"  // " + TAG.encode() + b" check\r\n" + data[at:]
        with open(os.path.join(src, d[0], name), "wb") as f:
            f.write(data)
        total += len(data)
        if ext in INTEREST_WEIGHTS:
            interest_sizes.append(len(data))
    interest_sizes.sort()
    return {
        "files": len(plan),
        "dirs": len(dirs),
        "bytes": total,
        "of_interest": sum(1 for p in plan if p[2] in INTEREST_WEIGHTS),
        "in_build_dirs": sum(1 for p in plan if p[0][2]),
        "utf16": len(utf16),
        "utf16_tagged": sum(1 for i in tagged if i in utf16),
        "decoys": len(decoys),
        "expected": expected,
        "interest_sizes": [statistics.median(interest_sizes), percentile(interest_sizes, 0.9),
                           percentile(interest_sizes, 0.99), interest_sizes[-1]],
    }


def prepare_tree(workdir, files, seed, fresh):
    src = os.path.join(workdir, "src")
    stamp = os.path.join(workdir, "tree.json")
    key = {"files": files, "seed": seed, "generator": GENERATOR_VERSION}
    if not fresh and os.path.isdir(src) and os.path.isfile(stamp):
        with open(stamp) as f:
            info = json.load(f)
        if info.get("key") == key:
            return src, info
    if os.path.exists(src):
        shutil.rmtree(src)
    if os.path.exists(stamp):
        os.remove(stamp)
    os.makedirs(workdir, exist_ok=True)
    started = time.monotonic()
    info = generate(src, files, seed)
    info["key"] = key
    with open(stamp, "w") as f:
        json.dump(info, f)
    say("generated %s in %.1f s" % (src, time.monotonic() - started))
    return src, info


def count_tree(src, ext):
    exts = {e.strip().lower() for e in ext.split(";") if e.strip()}
    files = dirs = 0
    for _, _, names in os.walk(src):
        dirs += 1
        files += sum(1 for n in names if os.path.splitext(n)[1].lower() in exts)
    return files, dirs


def walk_counts(src, ext):
    """What the facts floor must list and ask on a tree of plain directories:
    the directories the walk enters (no "build") and the files of interest,
    an extension matched as the floor matches it."""
    dirs = files = 0
    for _, subdirs, names in os.walk(src):
        subdirs[:] = [d for d in subdirs if d.lower() != "build"]
        dirs += 1
        files += sum(1 for n in names if "." in n and n[n.rindex("."):] in ext)
    return "%d directories listed, %d files of interest asked" % (dirs, files)
