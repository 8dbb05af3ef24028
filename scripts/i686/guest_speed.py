#!/usr/bin/env python3
"""How fast the emulated machine runs, measured in the guest before the i686
Wine tests start: the time of one program start (python3 with the modules the
tests import) against the time it takes on a quiet host. On a busy host the
guest runs several times slower; the tests' time factor grows by as much, and
when even so the batch cannot end within the stage's limit, the stage fails
with one line that says so instead of with every test timing out.

    guest_speed.py BASE_FACTOR BATCH_SECONDS LIMIT_SECONDS VERDICT_FILE
    guest_speed.py --follow BASE_FACTOR FACTOR_FILE

Prints the time factor for the tests. The host's own stages (the sanitizer
and fuzz builds) keep the machine busy while the guest boots, so a guest too
slow for the batch measures again every RETRY_SECONDS for up to WAIT_SECONDS.
When the batch still cannot fit, it writes the line to VERDICT_FILE and to
standard error and exits 1. BATCH_SECONDS is what the batch takes at the
expected speed (0: unknown, only the factor is scaled); LIMIT_SECONDS is the
stage's limit, counted from the guest's boot.

The host's load also changes while the tests run: with --follow it times one
program start every FOLLOW_SECONDS and keeps in FACTOR_FILE the base factor
times the largest slowdown of the last three, which the Wine bench reads
(TOLVAR_WINE_TIME_FACTOR_FILE) for every timeout it sets from then on."""

import os
import subprocess
import sys
import time

# One program start in the guest with a whole host core to itself: 0.70 s on
# the 2-core machine (2026-12-13: the start's time under load multiplied by
# the share of a core the emulator had meanwhile: 0.69 and 0.70 s in two runs).
EXPECTED_START = 0.70
RETRY_SECONDS = 20
FOLLOW_SECONDS = 60
WAIT_SECONDS = 900
# Copying the logs out and powering off after the batch.
MARGIN_SECONDS = 60


def program_start():
    started = time.monotonic()
    subprocess.run([sys.executable, "-c", "import zipfile, subprocess, unittest"], check=True)
    return time.monotonic() - started


def measure():
    """The median of three starts, in seconds (the first start after boot
    reads the disk, the others find it cached)."""
    program_start()
    return sorted(program_start() for _ in range(3))[1]


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def follow(base, path):
    recent = []
    while True:
        time.sleep(FOLLOW_SECONDS)
        recent = (recent + [program_start() / EXPECTED_START])[-3:]
        with open(path + ".new", "w", encoding="ascii") as f:
            f.write("%.1f\n" % (base * max(1.0, max(recent))))
        os.replace(path + ".new", path)


def main():
    if sys.argv[1] == "--follow":
        follow(float(sys.argv[2]), sys.argv[3])
    base, batch, limit, verdict = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    first = uptime()
    while True:
        start = measure()
        slowdown = max(1.0, start / EXPECTED_START)
        left = limit - uptime() - MARGIN_SECONDS
        print("i686 guest: a program start takes %.2f s (%.2f s expected): timeouts x%.1f"
              % (start, EXPECTED_START, base * slowdown), file=sys.stderr, flush=True)
        if batch * slowdown <= left:
            print("%.1f" % (base * slowdown))
            return 0
        if uptime() - first >= WAIT_SECONDS or batch > left - RETRY_SECONDS:
            break
        time.sleep(RETRY_SECONDS)
    line = ("the emulated machine runs %.1f× slower than expected (a program start takes %.2f s, %.2f s on a "
            "quiet host): the i686 Wine tests would need about %d s, %d s are left" % (
                slowdown, start, EXPECTED_START, batch * slowdown, max(left, 0)))
    with open(verdict, "w", encoding="utf-8") as f:
        f.write(line + "\n")
    print("i686 guest: " + line, file=sys.stderr, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
