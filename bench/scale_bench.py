#!/usr/bin/env python3
"""Scale benchmark: two large self-extractors, extracted under wine64 in AUTO
mode and on the host with every meter position checked.

- "many": 20,000 small entries in nested folders (20 x 25 folders).
- "huge": one entry of 2 GiB (SfxConfig.totalBytes = 2^31), highly
  compressible, so the file itself stays about 2 MB.
- "widest" and "reversed": 65,534 small stored entries, the most one archive
  holds, with the central directory in the order of the files and in the
  reverse order. The program looks up each local entry's directory header;
  tolvar-build always writes the directory in file order, so these two
  archives are carried into a self-extractor byte for byte
  (sfx_files.with_archive) to time the reverse order as other writers may
  leave it.

For each: the archive is made here (the huge one written record by record,
so nothing of 2 GiB is ever held in memory), then
1. the host build's extraction run (bench/scale_meter) records every meter
   position with the byte count it came from and checks each is exactly
   floor(bytes * 100 / total), rising, at most 100;
2. tolvar-build makes a self-extractor from the win64 stub and it runs under
   wine64 with /auto into a fresh folder; the peak working set of the Wine
   process (VmHWM from /proc) and the time are recorded, then every extracted
   file is compared with what went in.
Prints the figures; exits non-zero when an extraction is wrong or a meter
position is not exact. Not part of the test command.

Usage: python3 bench/scale_bench.py [--only many|huge|widest|reversed] [--work FOLDER]
(after `cmake --build --preset host` and `cmake --build --preset win64`).
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "wine"))
import sfx_files  # noqa: E402
import winebench as wb  # noqa: E402

wb.default_build_dir()

HUGE_SIZE = 1 << 31
HUGE_BLOCK = (b"Tolvar scale test line, repeated to fill two gibibytes.\n" * 1200)[:65536]
MANY_COUNT = 20000
WIDEST_COUNT = 65534


def many_name(i):
    return "d%02d/e%02d/file%05d.txt" % (i % 20, (i // 20) % 25, i)


def many_content(i):
    return ("entry %d " % i).encode() * (1 + i % 37)


def make_many(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(MANY_COUNT):
            info = zipfile.ZipInfo(many_name(i), (2020, 1, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, many_content(i))
    return sum(len(many_content(i)) for i in range(MANY_COUNT))


def widest_name(i):
    return "w%03d/%05d.txt" % (i // 256, i)


def widest_content(i):
    return b"%d\n" % i


def make_widest(path, reverse):
    """WIDEST_COUNT stored entries written record by record; the directory
    lists them in file order or in reverse."""
    records, central = bytearray(), []
    for i in range(WIDEST_COUNT):
        name, data = widest_name(i).encode(), widest_content(i)
        crc = zlib.crc32(data)
        offset = len(records)
        records += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0x6000, 0x5021, crc, len(data), len(data),
                               len(name), 0) + name + data
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0x6000, 0x5021, crc, len(data),
                                   len(data), len(name), 0, 0, 0, 0, 0, offset) + name)
    if reverse:
        central.reverse()
    directory = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, WIDEST_COUNT, WIDEST_COUNT, len(directory), len(records), 0)
    path.write_bytes(bytes(records) + directory + end)
    return sum(len(widest_content(i)) for i in range(WIDEST_COUNT))


def make_huge(path):
    """One deflated entry "huge.bin" of HUGE_SIZE bytes, written as it is
    compressed; the local header's sizes and CRC are filled in afterwards."""
    name = b"huge.bin"
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0x6000, 0x5021, 0, 0, 0, len(name), 0) + name)
        start = f.tell()
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
        crc = 0
        for _ in range(HUGE_SIZE // len(HUGE_BLOCK)):
            crc = zlib.crc32(HUGE_BLOCK, crc)
            f.write(compressor.compress(HUGE_BLOCK))
        f.write(compressor.flush())
        compressed = f.tell() - start
        central = f.tell()
        f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0x6000, 0x5021, crc, compressed,
                            HUGE_SIZE, len(name), 0, 0, 0, 0, 0, 0) + name)
        end = f.tell()
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, end - central, central, 0))
        f.seek(14)
        f.write(struct.pack("<III", crc, compressed, HUGE_SIZE))
    return HUGE_SIZE, crc


def host_meter(host_build, archive, folder, total):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    started = time.monotonic()
    result = subprocess.run([str(host_build / "bench" / "scale_meter"), str(archive), str(folder), str(total)],
                            capture_output=True, text=True)
    seconds = time.monotonic() - started
    print("  host run: %s (%.1f s)%s" % (result.stdout.strip(), seconds,
                                         "\n  " + result.stderr.strip() if result.stderr.strip() else ""))
    shutil.rmtree(folder, ignore_errors=True)
    return result.returncode == 0


def vm_hwm_kib(pid):
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def wine_run(bench, exe, folder, timeout):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    started = time.monotonic()
    program = bench.launch(exe, ["/auto", bench.windows_path(folder / "out")], debug="-all")
    peak = 0
    samples = []
    while program.running():
        hwm = vm_hwm_kib(program.pid)
        if hwm:
            peak = max(peak, hwm)
            samples.append((time.monotonic() - started, hwm))
        if time.monotonic() - started > timeout:
            program.kill()
            raise RuntimeError("%s still running after %d s" % (exe.name, timeout))
        boxes = [w for w in bench.list_windows(exe=program.name)
                 if w["visible"] == "1" and w["title"] == "Tolvar Self-Extractor"]
        if boxes:
            box = program.wait_box()
            program.kill()
            raise RuntimeError("%s showed a box: %r" % (exe.name, box.text))
        time.sleep(0.2)
    code = program.wait()
    seconds = time.monotonic() - started
    # The working set early in the run against the peak: flat means the same.
    early = [kib for t, kib in samples if t >= 1.0][:1]
    print("  wine run: exit %d, %.1f s, peak working set (VmHWM) %d KiB%s" % (
        code, seconds, peak, ", at 1 s already %d KiB" % early[0] if early else ""))
    return code == 0


def check_many(out):
    wrong = 0
    count = 0
    for i in range(MANY_COUNT):
        path = out / many_name(i)
        if not path.is_file() or path.read_bytes() != many_content(i):
            wrong += 1
        count += 1
    files = sum(len(f) for _, _, f in os.walk(out))
    print("  extracted: %d files on disk, %d of %d compared wrong" % (files, wrong, count))
    return wrong == 0 and files == MANY_COUNT


def check_widest(out):
    wrong = 0
    for i in range(WIDEST_COUNT):
        path = out / widest_name(i)
        if not path.is_file() or path.read_bytes() != widest_content(i):
            wrong += 1
    files = sum(len(f) for _, _, f in os.walk(out))
    print("  extracted: %d files on disk, %d of %d compared wrong" % (files, wrong, WIDEST_COUNT))
    return wrong == 0 and files == WIDEST_COUNT


def check_huge(out, crc):
    path = out / "huge.bin"
    if not path.is_file():
        print("  extracted: huge.bin missing")
        return False
    got = 0
    size = path.stat().st_size
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 24)
            if not block:
                break
            got = zlib.crc32(block, got)
    print("  extracted: huge.bin %d bytes, CRC %08x (expected %d bytes, %08x)" % (size, got, HUGE_SIZE, crc))
    return size == HUGE_SIZE and got == crc


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--only", choices=["many", "huge", "widest", "reversed"])
    parser.add_argument("--work", type=Path, default=REPO / "build" / "scale-bench")
    args = parser.parse_args()
    host_build = Path(os.environ.get("TOLVAR_HOST_BUILD", REPO / "build" / "host"))
    args.work.mkdir(parents=True, exist_ok=True)
    ok = True
    bench = wb.shared_bench()
    try:
        for kind in ["many", "huge", "widest", "reversed"]:
            if args.only and args.only != kind:
                continue
            archive = args.work / (kind + ".zip")
            started = time.monotonic()
            if kind == "many":
                total, crc = make_many(archive), None
            elif kind == "huge":
                total, crc = make_huge(archive)
            else:
                total, crc = make_widest(archive, kind == "reversed"), None
            print("%s: %s, %d bytes, holds %d bytes (made in %.1f s)" % (
                kind, archive.name, archive.stat().st_size, total, time.monotonic() - started))
            ok &= host_meter(host_build, archive, args.work / (kind + "-host"), total)
            if kind in ("widest", "reversed"):
                seed = args.work / "seed.zip"
                with zipfile.ZipFile(seed, "w") as z:
                    z.writestr("seed.txt", b"seed")
                host = sfx_files.build(args.work / "seed.exe", seed)
                exe = sfx_files.with_archive(host, archive.read_bytes(), args.work / (kind + ".exe"))
            else:
                exe = sfx_files.build(args.work / (kind + ".exe"), archive)
            stored_total = sfx_files.read_config(exe.read_bytes(), "totalBytes")
            print("  self-extractor: %d bytes, SfxConfig.totalBytes %d" % (exe.stat().st_size, stored_total))
            ok &= stored_total == total
            folder = args.work / (kind + "-wine")
            ok &= wine_run(bench, exe, folder, timeout=1800)
            if kind == "many":
                ok &= check_many(folder / "out")
            elif kind == "huge":
                ok &= check_huge(folder / "out", crc)
            else:
                ok &= check_widest(folder / "out")
            shutil.rmtree(folder, ignore_errors=True)
    finally:
        wb.stop_shared_bench()
    print("scale bench:", "all correct" if ok else "FAILURES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
