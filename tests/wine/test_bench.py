"""The Wine bench reads and answers real Windows windows exactly: message box
texts in full (also past the length where Wine's trace stops), buttons,
default button and icon; each answer reaches the program; dialog controls are
read, set and clicked; drive labels and the code page are what a test asks.
The fixture tests/wine/fixtures/boxes.c shows what its command line names."""

import sys
import tempfile
import time
import unittest
from pathlib import Path

import sfx_files
import winebench as wb
from winebench import (IDABORT, IDCANCEL, IDIGNORE, IDNO, IDOK, IDRETRY, IDYES, MB_ABORTRETRYIGNORE,
                       MB_DEFBUTTON2, MB_ICONERROR, MB_ICONEXCLAMATION, MB_ICONQUESTION, MB_OK, MB_OKCANCEL,
                       MB_TASKMODAL, MB_YESNO, MB_YESNOCANCEL, BenchError)

# Over 290 characters, with a line break, double spaces and a non-ASCII letter.
LONG_TEXT = ("The first line of a long text.  It goes on:  " + "word " * 55
             + "\nand the second line ends with caf\u00e9.")

# style, caption, text, buttons in screen order, default button, icon, answer
BOX_CASES = [
    (MB_OK, "Plain", "Short text", ["IDOK"], "IDOK", "none", IDOK),
    (MB_OK | MB_ICONERROR, "Tolvar Self-Extractor", LONG_TEXT, ["IDOK"], "IDOK", "error", IDOK),
    (MB_YESNO, "Yes or no", "Line one\nline two", ["IDYES", "IDNO"], "IDYES", "none", IDYES),
    (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "Abort?", "Abort unzip operation?", ["IDYES", "IDNO"],
     "IDNO", "question-or-information", IDNO),
    (MB_OKCANCEL | MB_ICONEXCLAMATION, "Warn", "Please insert disk 2 in drive A:.", ["IDOK", "IDCANCEL"],
     "IDOK", "warning", IDCANCEL),
    (MB_YESNOCANCEL, "Overwrite", "File C:\\out\\a.txt already exists.  Overwrite file?",
     ["IDYES", "IDNO", "IDCANCEL"], "IDYES", "none", IDCANCEL),
    (MB_ABORTRETRYIGNORE | MB_ICONQUESTION, "Disk", "The disk in the drive appears to be\nmissing",
     ["IDABORT", "IDRETRY", "IDIGNORE"], "IDABORT", "question-or-information", IDABORT),
    (MB_ABORTRETRYIGNORE, "Disk", "Retry", ["IDABORT", "IDRETRY", "IDIGNORE"], "IDABORT", "none", IDRETRY),
    (MB_OK | MB_TASKMODAL, "Header caption", "Intro  with two spaces", ["IDOK"], "IDOK", "none", IDOK),
    (MB_ABORTRETRYIGNORE, "Disk", "Ignore", ["IDABORT", "IDRETRY", "IDIGNORE"], "IDABORT", "none", IDIGNORE),
]


def box_argument(text):
    """The fixture's argument form of a text: ANSI code page 1252 bytes, with
    line breaks and non-ASCII bytes written as escapes."""
    out = []
    for byte in text.encode("cp1252"):
        if byte == ord("\\"):
            out.append("\\\\")
        elif byte == ord("\n"):
            out.append("\\n")
        elif byte < 0x20 or byte >= 0x7F:
            out.append("\\x%02x" % byte)
        else:
            out.append(chr(byte))
    return "".join(out)


def box_arguments(boxes):
    args = []
    for style, caption, text in boxes:
        args += ["0x%x" % style, box_argument(caption), box_argument(text)]
    return args


class BenchTest(sfx_files.SelfExtractorTest):
    """The bench itself, on its own box program: no stub, no builder."""

    needs_stub = False
    needs_builder = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.boxes = cls.bench.wine_dir / "boxes.exe"
        print("\nbench: prefix created in %.1f s on display %s"
              % (cls.bench.prefix_seconds, cls.bench.display), file=sys.stderr)

    def test_reads_every_box_exactly_and_each_answer_reaches_the_program(self):
        program = self.bench.launch(self.boxes, box_arguments([c[:3] for c in BOX_CASES]))
        timings = []
        for style, caption, text, buttons, default, icon, answer in BOX_CASES:
            with self.subTest(caption=caption, answer=answer):
                started = time.monotonic()
                box = program.wait_box()
                self.assertEqual(box.caption, caption)
                self.assertEqual(box.text, text)
                self.assertEqual(box.buttons, buttons)
                self.assertEqual(box.default, default)
                self.assertEqual(box.icon, icon)
                program.press_box(answer, box=box)
                timings.append(time.monotonic() - started)
        self.assertEqual(program.wait(), BOX_CASES[-1][-1])
        self.assertEqual(program.stdout.splitlines(),
                         ["answer " + wb.ANSWER_NAMES[c[-1]] for c in BOX_CASES])
        # Wine's trace, the fallback, has the short texts in full and cuts the long one.
        traces = program.msgbox_traces()
        self.assertEqual(len(traces), len(BOX_CASES))
        for (_, _, text, *_), trace in zip(BOX_CASES, traces):
            if trace.endswith("..."):
                self.assertTrue(text.startswith(trace[:-3]) and len(text) > 250, trace)
            else:
                self.assertEqual(trace, text)
        self.assertTrue(traces[1].endswith("..."), "the trace no longer cuts long texts")
        print("bench: %d boxes read and answered, %.0f ms per box on average (first %.0f ms with start-up)"
              % (len(timings), 1000 * sum(timings[1:]) / len(timings[1:]), 1000 * timings[0]), file=sys.stderr)

    def test_pressing_a_button_the_box_lacks_fails_and_leaves_the_box_open(self):
        program = self.bench.launch(self.boxes, box_arguments([(MB_YESNO, "Q", "Go on?")]))
        box = program.wait_box()
        with self.assertRaisesRegex(BenchError, "no button IDCANCEL"):
            program.press_box(IDCANCEL, box=box)
        self.assertEqual(program.wait_box().hwnd, box.hwnd)
        program.press_box(IDNO, box=box)
        self.assertEqual(program.wait(), IDNO)
        self.assertEqual(program.stdout, "answer IDNO\n")

    def test_real_key_presses_answer_boxes_one_after_the_other(self):
        # The same key twice in a row: the second press must not be lost.
        boxes = [(MB_OKCANCEL, "First", "Return presses OK"), (MB_YESNO | MB_DEFBUTTON2, "Second", "Return: No"),
                 (MB_OKCANCEL, "Third", "Escape cancels")]
        program = self.bench.launch(self.boxes, box_arguments(boxes))
        for key, (_, caption, text) in zip(["Return", "Return", "Escape"], boxes):
            box = self.bench.answer_box_by_keyboard(key, exe=program.name)
            self.assertEqual((box.caption, box.text), (caption, text))
        self.assertEqual(program.wait(), IDCANCEL)
        self.assertEqual(program.stdout.splitlines(), ["answer IDOK", "answer IDNO", "answer IDCANCEL"])

    def test_programs_started_with_an_exact_command_line_receive_it(self):
        exe = self.bench.windows_path(self.boxes)
        for line in ['"{exe}" cmdline', '{exe} cmdline', '"{exe}"   cmdline']:
            with self.subTest(line=line):
                program = self.bench.start_exact(self.boxes, line)
                box = program.wait_box()
                self.assertEqual((box.caption, box.text), ("cmdline", line.replace("{exe}", exe)))
                program.press_box(IDOK, box=box)
                self.assertEqual(program.wait(), IDOK)
        program = self.bench.start_exact(self.boxes, "{exe} 0x1 Left Open")
        program.wait_box()
        self.assertTrue(program.running())
        program.kill()
        self.assertFalse(program.running())

    def test_wait_for_a_box_that_never_comes_times_out(self):
        started = time.monotonic()
        with self.assertRaisesRegex(BenchError, "timeout"):
            self.bench.wait_box(exe="no-such-program.exe", timeout=0.5)
        self.assertLess(time.monotonic() - started, 5)

    def test_dialog_controls_are_read_set_and_clicked(self):
        program = self.bench.launch(self.boxes, ["dialog"], debug="-all,+msgbox,+win")
        bench, exe = self.bench, program.name
        hwnd, title = bench.wait_window("Bench dialog", exe=exe)
        self.assertEqual(title, "Bench dialog - boxes.exe")
        self.assertEqual(bench.read_title(hwnd=hwnd), title)
        self.assertEqual(bench.read_control(101, exe=exe), "Intro text")
        self.assertEqual(bench.control_state(111, exe=exe)["visible"], False)
        self.assertEqual(bench.control_state(113, exe=exe)["enabled"], False)
        self.assertEqual(bench.control_state(999, hwnd=hwnd), {"exists": False})
        with self.assertRaisesRegex(BenchError, "disabled"):
            bench.click(113, exe=exe)

        # The first tab stop has the focus; Go is the default button.
        self.assertEqual(bench.focus(exe=exe), 106)
        self.assertEqual(bench.control_state(1, exe=exe)["style"] & 0xF, 1)  # BS_DEFPUSHBUTTON
        self.assertEqual(bench.send(0, 0x400, hwnd=hwnd), 0x534B0001)  # DM_GETDEFID: IDOK, DC_HASDEFID
        bench.send(106, 0xC5, 260, exe=exe)  # EM_LIMITTEXT
        self.assertEqual(bench.send(106, 0xD5, exe=exe), 260)  # EM_GETLIMITTEXT
        left, top, right, bottom = bench.rect(hwnd=hwnd)
        inner = bench.rect(106, exe=exe)
        self.assertTrue(left <= inner[0] < inner[2] <= right and top <= inner[1] < inner[3] <= bottom)

        folder = "C:\\Out dir\\caf\u00e9"
        bench.set_text(106, folder, exe=exe)
        self.assertEqual(bench.read_control(106, exe=exe), folder)
        self.assertEqual(bench.control_state(102, exe=exe)["checked"], 0)
        bench.click(102, exe=exe)
        self.assertTrue(wb.wait_until(lambda: bench.control_state(102, exe=exe)["checked"] == 1))
        bench.click(1, exe=exe)
        self.assertTrue(wb.wait_until(lambda: bench.read_control(109, exe=exe) == "go %s 1" % folder))

        # Enter in the edit field goes through the dialog manager to the default button.
        bench.set_text(106, "typed", exe=exe)
        bench.key(wb.VK_RETURN, 106, exe=exe)
        self.assertTrue(wb.wait_until(lambda: bench.read_control(109, exe=exe) == "go typed 1"))

        # A box owned by the dialog is found before the dialog's own controls.
        bench.click(104, exe=exe)
        box = program.wait_box()
        self.assertEqual((box.caption, box.text, box.buttons), ("Bench dialog", "Help text", ["IDOK"]))
        program.press_box(IDOK)
        bench.command(2, exe=exe)
        bench.wait_gone(hwnd)
        self.assertEqual(program.wait(), 0)
        # The program prints ANSI (code page 1252) bytes.
        self.assertEqual(program.stdout_bytes.splitlines(),
                         [("go %s 1" % folder).encode("cp1252"), b"go typed 1", b"closed"])
        self.assertIn("Help text", program.msgbox_traces())
        # The +win trace, the fallback for texts a program sets.
        texts = program.window_text_traces()
        for text in ["Bench dialog - boxes.exe", "go typed 1", "Intro text"]:
            self.assertIn(text, texts)

    def test_listed_windows_belong_to_the_program_asked_for(self):
        program = self.bench.launch(self.boxes, box_arguments([(MB_OK, "Listed", "x")]))
        program.wait_box()
        windows = [w for w in self.bench.list_windows(exe=program.name) if w["visible"] == "1"]
        self.assertEqual([(w["class"], w["title"], w["exe"]) for w in windows], [("#32770", "Listed", "boxes.exe")])
        program.press_box(IDOK)
        self.assertEqual(program.wait(), IDOK)

    def test_mapped_drive_reports_the_label_of_its_folder_and_its_changes(self):
        with tempfile.TemporaryDirectory(dir=self.bench.logs) as disk1, \
                tempfile.TemporaryDirectory(dir=self.bench.logs) as disk2:
            drive = self.bench.map_drive("q", disk1, label="PKBACK# 001")
            try:
                for step, change, label in [("mapped", None, "PKBACK# 001"),
                                            ("label changed", ("q", "PKBACK# 002"), "PKBACK# 002"),
                                            ("mapped elsewhere", ("map", disk2, "DISK2"), "DISK2")]:
                    with self.subTest(step=step):
                        if change and change[0] == "map":
                            self.bench.map_drive("q", change[1], label=change[2])
                        elif change:
                            self.bench.set_volume_label(*change)
                        code, program = self.bench.run(self.boxes, ["label", drive])
                        self.assertEqual((code, program.stdout), (0, "label %s\n" % label))
            finally:
                self.bench.unmap_drive("q")

    def test_a_running_program_sees_the_label_change_of_its_drive(self):
        with tempfile.TemporaryDirectory(dir=self.bench.logs) as disk:
            drive = self.bench.map_drive("p", disk, label="PKBACK# 001")
            try:
                program = self.bench.launch(self.boxes, ["disk-change", drive])
                box = program.wait_box()
                self.bench.set_volume_label("p", "PKBACK# 002")
                program.press_box(IDOK, box=box)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.stdout, "label PKBACK# 001\nlabel PKBACK# 002\n")
            finally:
                self.bench.unmap_drive("p")

    def test_code_page_follows_the_locale(self):
        code, program = self.bench.run(self.boxes, ["acp"])
        self.assertEqual((code, program.stdout), (0, "acp 1252\n"))
        if not wb.Bench.locale_available("ja_JP.UTF-8"):
            self.skipTest("locale ja_JP.UTF-8 is not generated (scripts/install-prerequisites.sh)")
        code, program = self.bench.run(self.boxes, ["acp"], lang="ja_JP.UTF-8")
        self.assertEqual((code, program.stdout), (0, "acp 932\n"))

    def test_screenshot_is_a_png_of_the_screen(self):
        path = Path(self.bench.screenshot(self.bench.logs / "bench-screen.png"))
        self.assertEqual(path.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
