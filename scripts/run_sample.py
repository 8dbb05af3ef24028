#!/usr/bin/env python3
"""Shows the sample self-extractor's dialog on a private X display (Xvfb),
saves screenshots, presses Unzip, reads the result and lists what was
unpacked. Used by scripts/run.sh when no DISPLAY is set.

    scripts/run_sample.py SAMPLE.exe OUT_FOLDER SHOT_FOLDER

The programs (the test driver) come from build/win64; the Wine prefix and the
logs live in SHOT_FOLDER/bench, apart from the tests' own and from the prefix
that scripts/run.sh gives a run on your display."""

import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "wine"))
import winebench as wb  # noqa: E402


def crop(bench, program, full, target):
    left, top, right, bottom = bench.rect(exe=program.name)
    subprocess.run(["convert", str(full), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                    "+repage", str(target)], check=True, timeout=30)


def main():
    exe, out, shots = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    shots.mkdir(parents=True, exist_ok=True)
    bench = wb.Bench(build_dir=wb.REPO / "build" / "win64", home=shots / "bench", keep_prefix=True).start()
    try:
        program = bench.launch(exe)
        _, title = bench.wait_window("Tolvar", exe=program.name, timeout=30)
        print("window:     %s" % title)
        print("folder:     %s" % bench.read_control(106, exe=program.name))
        full = bench.screenshot(shots / "screen.png")
        crop(bench, program, full, shots / "dialog.png")
        bench.click(1, exe=program.name)
        box = program.wait_box(timeout=60)
        print("result box: %s" % box.text)
        crop(bench, program, bench.screenshot(shots / "screen.png"), shots / "dialog-done.png")
        program.press_box(wb.IDOK, box=box)
        bench.command(2, exe=program.name)
        code = program.wait()
        print("exit code:  %d" % code)
        print("screenshots: %s, %s" % (shots / "dialog.png", shots / "dialog-done.png"))
        return code
    finally:
        bench.stop()


if __name__ == "__main__":
    sys.exit(main())
