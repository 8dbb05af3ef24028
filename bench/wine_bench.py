#!/usr/bin/env python3
"""Wine benchmark: the self-extractor under wine64 against the floor and
other people's extractors, on three data sets made here at run time.

Data sets (under build/wine-bench, made again only when missing; fixed seeds):
- corpus: about 100 MB in 3,000 files in 185 folders (text, code-like
  binaries, random bytes, long runs), made from the seed alone;
- small: 2,000 small files (20 bytes to 4 KB of text) in 40 folders;
- big: one file of 200 MB, blocks of text and of random bytes in turn.
Each set is zipped by Info-ZIP zip; tolvar-build makes a self-extractor of
that zip from the x86_64 stub, which runs in AUTO mode (/auto FOLDER) with
its dialog on the bench's Xvfb display.

Competitors, run in the same rounds, the order rotated each round:
- floor: build/win64/wine/floor_writer.exe (bench/wine/floor_writer.c) under
  the same Wine, writing the same tree from a plain pack in 2 KiB writes;
- host_extract: the same extraction core on Linux (build/host/tools);
- unzip: Info-ZIP `unzip -o -q`;
- bsdtar: libarchive's `bsdtar -xf`.
Every run goes into a fresh folder under build/wine-bench (never /dev/shm,
which Wine does not see). After the rounds, the self-extractor's output of
each set is compared with unzip's. Prints the median wall time of each and
its ratio to the floor and to unzip. Not a test: it judges nothing but the
comparison of outputs (exit status 1 when they differ).

With --baseline-stub STUB, a sixth competitor, sfx-base, is the same zip
made into a self-extractor from that x86_64 stub (say, one built from an
earlier commit), timed in the same rounds: a change's cost reads as one
ratio from one run, however busy the machine (the sfx-base row's "fl" and
"uz" columns, and the line "sfx / sfx-base" under the table).

Usage: python3 bench/wine_bench.py [--rounds N] [--only corpus|small|big] [--baseline-stub STUB]
(after `cmake --build --preset host` and `cmake --build --preset win64`).
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "wine"))
import sfx_files  # noqa: E402
import winebench as wb  # noqa: E402

WORK = REPO / "build" / "wine-bench"
wb.default_build_dir()
HOST_EXTRACT = Path(os.environ.get("TOLVAR_HOST_BUILD", REPO / "build" / "host")) / "tools" / "host_extract"
TOOLS = ["sfx", "floor", "host_extract", "unzip", "bsdtar"]


def make_small(src):
    rng = random.Random(20261213)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"small", b"file", b"line\n"]
    for i in range(2000):
        path = src / ("g%02d" % (i % 40)) / ("n%04d.txt" % i)
        path.parent.mkdir(parents=True, exist_ok=True)
        size = rng.randrange(20, 4000)
        path.write_bytes(b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size])


def make_big(src):
    rng = random.Random(20261214)
    text = b"".join(b"line %d of the big file, some words to compress\n" % i for i in range(1500))[:65536]
    with open(src / "big.bin", "wb") as f:
        for i in range(200 * 1000 * 1000 // 65536):
            f.write(text if i % 2 else rng.randbytes(65536))
        f.write(text[:200 * 1000 * 1000 % 65536])


def make_corpus(src):
    """3,000 files, about 100 MB, made from the seed alone (nothing read from
    the machine): text, code-like binaries (tokens of a small vocabulary with
    random bytes between), random bytes, and long runs of one byte."""
    rng = random.Random(20261212)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(2, 9)))
             for _ in range(400)]
    tokens = [rng.randbytes(rng.randrange(2, 12)) for _ in range(300)]
    per_file = 105 * 1000 * 1000 // 3000
    for i in range(3000):
        kind = i % 4
        size = max(1, int(rng.expovariate(1.0 / per_file)))
        if kind == 0:
            data = b" ".join(rng.choices(words, k=size // 5 + 1))[:size]
        elif kind == 1:
            data = b"".join(rng.choices(tokens, k=size // 6 + 1))
            data = bytes(b if j % 97 else rng.randrange(256) for j, b in enumerate(data[:size]))
        elif kind == 2:
            data = rng.randbytes(size)
        else:
            parts, length = [], 0
            while length < size:
                parts.append(bytes([rng.randrange(256)]) * rng.randrange(1, 5000))
                length += len(parts[-1])
            data = b"".join(parts)[:size]
        path = src / ("d%02d" % (i % 37)) / ("s%d" % (i % 5)) / ("f%04d.%s" % (i, ("txt", "bin", "rnd", "run")[kind]))
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


MAKERS = {"corpus": make_corpus, "small": make_small, "big": make_big}


def write_pack(src, pack):
    """The floor program's input: every folder, then every file, sorted."""
    folders, files = [], []
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        rel = Path(folder).relative_to(src)
        if rel != Path("."):
            folders.append(rel)
        files.extend(rel / n for n in sorted(names))
    with open(pack, "wb") as out:
        for rel in folders:
            name = str(rel).replace("/", "\\").encode()
            out.write(b"D" + struct.pack("<H", len(name)) + name)
        for rel in files:
            name = str(rel).replace("/", "\\").encode()
            data = (src / rel).read_bytes()
            out.write(b"F" + struct.pack("<H", len(name)) + name + struct.pack("<I", len(data)) + data)


def prepare(kind, baseline_stub=None):
    """The set's zip, self-extractor and pack, made when missing; with a
    baseline stub, also the self-extractor made from it."""
    folder = WORK / kind
    zip_path, exe, pack = folder / (kind + ".zip"), folder / (kind + ".exe"), folder / (kind + ".pack")
    if not (zip_path.exists() and exe.exists() and pack.exists()):
        shutil.rmtree(folder, ignore_errors=True)
        src = folder / "src"
        src.mkdir(parents=True)
        started = time.monotonic()
        MAKERS[kind](src)
        subprocess.run(["zip", "-q", "-r", str(zip_path), "."], cwd=src, check=True)
        write_pack(src, pack)
        shutil.rmtree(src)
        print("%s: made in %.0f s" % (kind, time.monotonic() - started), flush=True)
    # The stub may have changed since: the self-extractor is made every time.
    sfx_files.build(exe, zip_path)
    base = None
    if baseline_stub:
        base = folder / (kind + "-base.exe")
        subprocess.run([str(sfx_files.builder_path()), "--stub", str(baseline_stub), "--out", str(base),
                        str(zip_path)], check=True, capture_output=True)
    return zip_path, exe, pack, base


def describe(zip_path):
    listing = subprocess.run(["unzip", "-Z", "-t", str(zip_path)], capture_output=True, text=True,
                             check=True).stdout.strip()
    return "%s, %.1f MB: %s" % (zip_path.name, zip_path.stat().st_size / 1e6, listing)


def timed_run(bench, tool, zip_path, exe, pack, out, base=None):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    subprocess.run(["sync"])
    started = time.monotonic()
    if tool in ("sfx", "sfx-base"):
        program = exe if tool == "sfx" else base
        code = bench.launch(program, ["/auto", bench.windows_path(out)], debug="-all").wait(timeout=600)
    elif tool == "floor":
        floor = bench.wine_dir / "floor_writer.exe"
        code = bench.launch(floor, [bench.windows_path(pack), bench.windows_path(out)], debug="-all").wait(600)
    elif tool == "host_extract":
        code = subprocess.run([str(HOST_EXTRACT), str(zip_path), str(out)]).returncode
    elif tool == "unzip":
        code = subprocess.run(["unzip", "-o", "-q", str(zip_path), "-d", str(out)]).returncode
    else:
        code = subprocess.run(["bsdtar", "-xf", str(zip_path), "-C", str(out)]).returncode
    seconds = time.monotonic() - started
    if code != 0:
        raise RuntimeError("%s exited %d on %s" % (tool, code, zip_path.name))
    return seconds


def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", str(a), str(b)], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=list(MAKERS))
    parser.add_argument("--baseline-stub", type=Path, help="an x86_64 stub to time as sfx-base beside sfx")
    args = parser.parse_args()
    tools = TOOLS + (["sfx-base"] if args.baseline_stub else [])
    kinds = [args.only] if args.only else list(MAKERS)
    for needed in (HOST_EXTRACT, sfx_files.stub_path(), sfx_files.builder_path()):
        if not Path(needed).exists():
            sys.exit("missing %s: build the host and win64 presets first" % needed)
    for tool in ("zip", "unzip", "bsdtar"):
        if not shutil.which(tool):
            sys.exit("missing %s: run scripts/install-prerequisites.sh" % tool)
    sets = {kind: prepare(kind, args.baseline_stub) for kind in kinds}
    for kind in kinds:
        print(describe(sets[kind][0]))
    times = {(kind, tool): [] for kind in kinds for tool in tools}
    ok = True
    bench = wb.Bench()
    bench.start()
    try:
        if not (bench.wine_dir / "floor_writer.exe").exists():
            sys.exit("missing floor_writer.exe: build the win64 preset first")
        for kind in kinds:
            zip_path, exe, pack, base = sets[kind]
            outs = {tool: WORK / kind / ("out-" + tool) for tool in tools}
            # One warm-up of each: the archive and Wine's own files in the page cache.
            for tool in tools:
                timed_run(bench, tool, zip_path, exe, pack, outs[tool], base)
            for round_number in range(args.rounds):
                shift = round_number % len(tools)
                for tool in tools[shift:] + tools[:shift]:
                    times[(kind, tool)].append(timed_run(bench, tool, zip_path, exe, pack, outs[tool], base))
            same = same_tree(outs["sfx"], outs["unzip"])
            ok &= same
            print("%s: self-extractor's output %s unzip's" % (kind, "identical to" if same else "DIFFERS FROM"),
                  flush=True)
            for out in outs.values():
                shutil.rmtree(out, ignore_errors=True)
    finally:
        bench.stop()

    print("\nwall-clock medians of %d rounds (order rotated each round)" % args.rounds)
    print("%-14s" % "" + "".join("%26s" % kind for kind in kinds))
    for tool in tools:
        cells = []
        for kind in kinds:
            median = statistics.median(times[(kind, tool)])
            floor = statistics.median(times[(kind, "floor")])
            unzip = statistics.median(times[(kind, "unzip")])
            cells.append("%7.2f s %5.2fx fl %5.2fx uz" % (median, median / floor, median / unzip))
        print("%-14s" % tool + "".join("%26s" % c for c in cells))
    print("(fl: ratio to the floor program under Wine; uz: ratio to Info-ZIP unzip)")
    if args.baseline_stub:
        # Round by round, so that a busy moment weighs on both alike.
        print("sfx / sfx-base, median of the rounds' ratios: " + "  ".join(
            "%s %.3f" % (kind, statistics.median(a / b for a, b in zip(times[(kind, "sfx")], times[(kind, "sfx-base")])))
            for kind in kinds))
    for kind in kinds:
        print("%s rounds: %s" % (kind, "; ".join(
            "%s %s" % (tool, " ".join("%.2f" % t for t in times[(kind, tool)])) for tool in tools)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
