#!/usr/bin/env python3
"""Compression benchmark: the builder's payload against Info-ZIP zip and 7-Zip.

Corpus (made under build/compress-bench/corpus, again only when missing or
when --mb or --seed change): files that every Debian machine has, those of
the Essential packages (dpkg-query: Essential yes; coreutils, bash, perl-base
with its Perl modules, dpkg, debconf, util-linux, tar, grep, the base files
with their licences, translations and documentation, ...). Their regular
files are taken in a seeded random order until --mb megabytes are reached,
each copied under its own path. It holds text (Perl modules, scripts,
licences, manuals), executables and libraries, and already compressed
files (changelogs as .gz), as a folder a person ships does. The corpus line
says what was taken; it varies with the packages' versions, so compare the
ratios measured in one run, not the bytes of different machines.

Makers, each on the same corpus in the same run:
- tolvar-build (default: libdeflate at its highest level), on the folder;
- tolvar-build --smallest (Zopfli's exhaustive search as well);
- zip -9 -r (Info-ZIP);
- 7z a -tzip -mx9 (7-Zip's Deflate at its highest level).
Payload is the sum of the entries' compressed data as the central directory
lists it (what every maker writes for the same files, without the headers
whose extra fields differ from maker to maker); each payload is given with
its ratio to zip -9's and to 7-Zip's, and the wall-clock seconds of the
run. The builder's output is checked with unzip -t. Not a test: it judges
nothing but the check.

Usage: python3 bench/compress_bench.py [--mb N] [--seed S] [--rounds R]
(after `cmake --build --preset host --target tolvar-build` and the win32 stub).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
WORK = REPO / "build" / "compress-bench"
BUILDER = REPO / "build" / "host" / "tools" / "builder" / "tolvar-build"
STUB = REPO / "build" / "win32" / "platform" / "win32" / "tolvar-stub.exe"


def essential_files():
    """Regular files of the Essential packages, sorted by path."""
    listing = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Essential}\n"], check=True,
                             capture_output=True, text=True).stdout
    packages = [line.split()[0] for line in listing.splitlines() if line.split()[1:] == ["yes"]]
    files = set()
    for package in packages:
        paths = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
        for path in paths.splitlines():
            p = Path(path)
            if p.is_file() and not p.is_symlink() and os.access(p, os.R_OK):
                files.add(p)
    return packages, sorted(files)


def make_corpus(megabytes, seed):
    corpus = WORK / "corpus"
    stamp = WORK / "corpus.stamp"
    wanted = f"{megabytes} {seed}\n"
    if corpus.is_dir() and stamp.is_file() and stamp.read_text() == wanted:
        return corpus
    shutil.rmtree(corpus, ignore_errors=True)
    packages, files = essential_files()
    random.Random(seed).shuffle(files)
    budget = megabytes * 1_000_000
    taken = 0
    for path in files:
        size = path.stat().st_size
        if taken + size > budget:
            continue
        target = corpus / path.relative_to("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
        taken += size
    stamp.write_text(wanted)
    print(f"corpus made from the {len(packages)} Essential packages: {', '.join(packages)}")
    return corpus


def payload(archive):
    with zipfile.ZipFile(archive) as z:
        return sum(i.compress_size for i in z.infolist())


def timed(command, cwd=None):
    start = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mb", type=int, default=16, help="corpus size in megabytes (default 16)")
    parser.add_argument("--seed", type=int, default=1996)
    parser.add_argument("--rounds", type=int, default=1, help="runs of each maker; the best time counts")
    args = parser.parse_args()
    for tool in (BUILDER, STUB):
        if not tool.is_file():
            sys.exit(f"{tool} is missing: build the host tools and the win32 stub first")

    WORK.mkdir(parents=True, exist_ok=True)
    corpus = make_corpus(args.mb, args.seed)
    files = [p for p in corpus.rglob("*") if p.is_file()]
    total = sum(p.stat().st_size for p in files)
    print(f"corpus: {len(files)} files, {total / 1e6:.1f} MB (seed {args.seed}, {corpus})")

    out = WORK / "out"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    makers = {
        "tolvar-build": (out / "default.exe", lambda a: [str(BUILDER), "--stub", str(STUB), "--out", str(a), str(corpus)], None),
        "tolvar-build --smallest": (out / "smallest.exe", lambda a: [str(BUILDER), "--stub", str(STUB), "--out", str(a),
                                                                      "--smallest", str(corpus)], None),
        "zip -9": (out / "zip9.zip", lambda a: ["zip", "-q", "-9", "-r", str(a), "."], corpus),
        "7z -mx9": (out / "7z.zip", lambda a: ["7z", "a", "-tzip", "-mx9", str(a), "."], corpus),
    }
    results = {}
    for name, (archive, command, cwd) in makers.items():
        best = None
        for _ in range(args.rounds):
            archive.unlink(missing_ok=True)
            seconds = timed(command(archive), cwd)
            best = seconds if best is None else min(best, seconds)
        results[name] = (payload(archive), archive.stat().st_size, best)
    for name in ("tolvar-build", "tolvar-build --smallest"):
        check = subprocess.run(["unzip", "-tq", str(makers[name][0])], capture_output=True, text=True)
        if check.returncode != 0:
            sys.exit(f"{name}: unzip -t failed:\n{check.stdout}{check.stderr}")

    zip9 = results["zip -9"][0]
    seven = results["7z -mx9"][0]
    print(f"{'maker':<26} {'payload bytes':>14} {'/ zip -9':>9} {'/ 7z -mx9':>10} {'file bytes':>12} {'seconds':>8}")
    for name, (size, file_size, seconds) in results.items():
        print(f"{name:<26} {size:>14,} {size / zip9:>9.4f} {size / seven:>10.4f} {file_size:>12,} {seconds:>8.2f}")
    print("goals: tolvar-build <= 0.955 of zip -9; tolvar-build --smallest <= 1.0 of 7z -mx9 (aim 0.98)")


if __name__ == "__main__":
    main()
