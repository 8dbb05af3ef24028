"""The dialog and its progress meter at 100 %, 150 % and 200 % display scale
(Wine's LogPixels 96, 144, 192). The manifest declares the program DPI aware,
so Windows does not stretch a 96-DPI bitmap of it: the dialog lays itself out
in its font's units and the meter's caption font follows the dialog's font.
Each scale gets a screenshot of the dialog during a run, with the meter
(dialog-dpi-96.png, -144, -192 in the log folder; docs/ keeps copies), and
the dialog and the meter measure the scale's multiple of their 96-DPI size.
(Wine 8 lays out a program without the manifest at the scale too, so this
shows the layout at each scale; the manifest itself is checked statically by
tools/check_stub.py.)"""

import os
import random
import shutil
import signal
import subprocess
import time
import zipfile

import sfx_files
import winebench as wb

IDC_METER = 201
METER_GETPOS = 0x403
SCALES = (96, 144, 192)
SIZE = 160 << 20


class DpiTest(sfx_files.SelfExtractorTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Far beyond 512 KB, so the meter shows from the start, and long
        # enough to be caught mid-run at full speed. Stored: the builder
        # takes it as it is, without trying to compress noise.
        archive = cls.work / "large.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("pictures/holiday-by-the-sea.bin", random.Random(5).randbytes(SIZE))
        cls.exe = sfx_files.build(cls.work / "Holiday photos.exe", archive)

    @classmethod
    def tearDownClass(cls):
        cls.bench.set_dpi(96)

    def shoot(self, dpi):
        """Runs the file at the current scale; returns the dialog's and the
        meter's sizes, with a screenshot of the dialog taken mid-run."""
        folder = "Photos"  # on the prefix's drive C:, as a user would pick
        out = self.bench.prefix / "drive_c" / folder
        shutil.rmtree(out, ignore_errors=True)
        self.addCleanup(shutil.rmtree, out, True)
        program = self.bench.launch(self.exe, ["/auto", "C:\\" + folder])
        name = program.name
        def meter_shown():
            try:
                return self.bench.control_state(IDC_METER, exe=name)["visible"]
            except wb.BenchError:
                return False  # no dialog yet

        try:
            self.assertTrue(wb.wait_until(meter_shown, timeout=30))
            self.assertTrue(wb.wait_until(lambda: self.bench.send(IDC_METER, METER_GETPOS, exe=name) >= 5, timeout=30))
            # The program is held still while it is measured and pictured, so
            # that the picture shows one moment of the run.
            os.kill(program.pid, signal.SIGSTOP)
            try:
                dialog = self.bench.rect(exe=name)
                meter = self.bench.rect(IDC_METER, exe=name)
                time.sleep(0.3)
                full = self.bench.screenshot(self.bench.logs / ("screen-dpi-%d.png" % dpi))
            finally:
                os.kill(program.pid, signal.SIGCONT)
            left, top, right, bottom = dialog
            subprocess.run(["convert", str(full), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                            "+repage", str(self.bench.logs / ("dialog-dpi-%d.png" % dpi))], check=True, timeout=30)
            self.assertEqual(program.wait(wb.scaled(120)), 0)
            self.assertEqual((out / "pictures" / "holiday-by-the-sea.bin").stat().st_size, SIZE)
        except BaseException:
            program.kill()
            raise
        return (dialog[2] - dialog[0], dialog[3] - dialog[1]), (meter[2] - meter[0], meter[3] - meter[1])

    def test_dialog_and_meter_follow_the_display_scale(self):
        sizes = {}
        for dpi in SCALES:
            self.bench.set_dpi(dpi)
            sizes[dpi] = self.shoot(dpi)
        (dialog96, meter96) = sizes[96]
        for dpi in SCALES[1:]:
            with self.subTest(dpi=dpi):
                dialog, meter = sizes[dpi]
                scale = dpi / 96
                # Dialog units follow the font's average width and height,
                # which round differently at each size: within 12 %.
                for measured, base in ((dialog[0], dialog96[0]), (meter[0], meter96[0]), (meter[1], meter96[1])):
                    self.assertAlmostEqual(measured / base, scale, delta=0.12 * scale, msg=str(sizes))
