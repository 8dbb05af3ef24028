#!/usr/bin/env python3
"""Extraction benchmark: the program's extraction run against Info-ZIP unzip.

Makes a reproducible archive (fixed seed) of about 3000 mixed files, at least
100 MB in all: text, binaries taken from /usr, random bytes and long runs,
compressed by Info-ZIP zip. Then extracts it with the host build of the
extraction run (tools/host_extract) and with `unzip -o -q`, into fresh folders
of the same kind, alternating, after one warm-up run of each so that the
archive sits in the page cache. Prints the best time of each and the ratio.
Not a test: it prints figures and judges nothing.

Usage: extract_bench.py HOST_EXTRACT [WORK_FOLDER] [--rounds N]
The archive is kept in WORK_FOLDER (default: bench-work next to HOST_EXTRACT)
and made again only when missing.
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import time

SEED = 20261212
FILE_COUNT = 3000
TARGET_BYTES = 105 * 1000 * 1000


def usr_binaries():
    found = []
    for folder in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and 4096 <= os.path.getsize(path) <= 4_000_000:
                found.append(path)
    return found


def make_tree(src):
    rng = random.Random(SEED)
    words = open(__file__, "rb").read().split() + [b"alpha", b"beta", b"gamma", b"delta"]
    binaries = usr_binaries()
    per_file = TARGET_BYTES // FILE_COUNT
    total = 0
    for i in range(FILE_COUNT):
        kind = i % 4
        size = max(1, int(rng.expovariate(1.0 / per_file)))
        if kind == 0:
            data = b" ".join(rng.choice(words) for _ in range(size // 6 + 1))[:size]
        elif kind == 1 and binaries:
            # A binary shorter than the size is repeated, so the corpus has
            # its size whatever binaries this machine happens to have.
            with open(binaries[rng.randrange(len(binaries))], "rb") as f:
                data = f.read(size)
            data = (data * (size // len(data) + 1))[:size]
        elif kind == 2:
            data = rng.randbytes(size)
        else:
            parts = []
            while sum(map(len, parts)) < size:
                parts.append(bytes([rng.randrange(256)]) * rng.randrange(1, 5000))
            data = b"".join(parts)[:size]
        path = os.path.join(src, f"d{i % 37:02d}", f"s{i % 5}", f"f{i:04d}.{('txt', 'bin', 'rnd', 'run')[kind]}")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        total += len(data)
    return total


def make_archive(work):
    archive = os.path.join(work, "bench.zip")
    if os.path.exists(archive):
        return archive
    src = os.path.join(work, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    total = make_tree(src)
    if total < 100 * 1000 * 1000:
        sys.exit(f"only {total} bytes made; expected at least 100 MB")
    subprocess.run(["zip", "-q", "-r", archive + ".part", "."], cwd=src, check=True)
    os.replace(archive + ".part", archive)
    shutil.rmtree(src)
    return archive


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, out):
    """Wall-clock and CPU (user + system) seconds of one run into a fresh folder."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start, children_cpu() - cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host_extract")
    parser.add_argument("work", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    work = os.path.abspath(args.work or os.path.join(os.path.dirname(os.path.abspath(args.host_extract)), "bench-work"))
    os.makedirs(work, exist_ok=True)
    archive = make_archive(work)

    listing = subprocess.run(["unzip", "-Z", "-t", archive], capture_output=True, text=True, check=True).stdout
    print(f"archive: {archive}, {os.path.getsize(archive) / 1e6:.1f} MB; {listing.strip()}")

    ours_out = os.path.join(work, "out-ours")
    unzip_out = os.path.join(work, "out-unzip")
    ours = [os.path.abspath(args.host_extract), archive, ours_out]
    unzip = ["unzip", "-o", "-q", archive, "-d", unzip_out]
    timed(ours, ours_out)  # warm-up: the archive into the page cache
    timed(unzip, unzip_out)
    ours_times, unzip_times = [], []
    for _ in range(args.rounds):
        ours_times.append(timed(ours, ours_out))
        unzip_times.append(timed(unzip, unzip_out))
    same = subprocess.run(["diff", "-r", "-q", ours_out, unzip_out], capture_output=True).returncode == 0
    shutil.rmtree(ours_out, ignore_errors=True)
    shutil.rmtree(unzip_out, ignore_errors=True)

    # The machine may be shared: the best of the rounds is the least disturbed.
    for label, index in (("wall-clock", 0), ("CPU (user + system)", 1)):
        best_ours = min(t[index] for t in ours_times)
        best_unzip = min(t[index] for t in unzip_times)
        print(f"{label}:")
        print(f"  host_extract: best {best_ours:.3f} s of {', '.join(f'{t[index]:.3f}' for t in ours_times)}")
        print(f"  unzip -o -q:  best {best_unzip:.3f} s of {', '.join(f'{t[index]:.3f}' for t in unzip_times)}")
        print(f"  ratio host_extract / unzip: {best_ours / best_unzip:.2f}")
    print(f"outputs identical: {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
