"""Start-up of the real stub under wine64: it checks its own file and speaks.

The x86_64 stub as built is an unconfigured self-extractor and refuses to run;
files made by tolvar-build pass the checks, and copies with one byte damaged or
one configuration field changed are caught by the check that guards that
byte: the stub CRC (header-corrupt text), the end record and the entry point
(text 39). "-info" shows the information text only after all of them. The
intro box shows the buttons its flags ask for and its answer is obeyed.

Every box is read through the test driver and compared exactly; every run
must end with no window left, with exit code 0 when it ends after the
information box or the dialog, 2 after a refusal of the file, 1 when the
intro is declined and 6 for a command line the program does not know."""

import shutil
import time
import unittest

import sfx_files
import winebench as wb
from winebench import IDCANCEL, IDNO, IDOK, IDYES

PRODUCT = "Tolvar Self-Extractor"
USAGE = ("[/quiet] [/overwrite] [/log FILE] [/auto FOLDER]\n\nExit codes: 0 unzipped, 1 stopped by the user, "
         "2 damaged file, 3 unsafe name, 4 cannot write, 5 password, 6 command line or folder.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
HEADER_CORRUPT = "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
NEEDS_WIN32 = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")

# Longer than Wine's +msgbox trace shows, with line breaks and double spaces.
INFO_TEXT = ("About this archive:\n" + "It holds the files of a test.  " * 12
             + "\nEnd of the information.")
INTRO_TEXT = "Welcome.\n\nThis will unpack the test files.  " + "Continue?  " * 25
HEADER_CAPTION = "Test Archive Setup"


class StubTest(sfx_files.SelfExtractorTest):
    needs_builder = False

    def expect_box(self, exe, args, caption, text, buttons, icon, answer):
        """Runs `exe`, reads its first box exactly, answers it; returns the program."""
        program = self.bench.launch(exe, args)
        try:
            box = program.wait_box(timeout=15)
            self.assertEqual((box.caption, box.text, box.buttons, box.icon), (caption, text, buttons, icon))
            program.press_box(answer, box=box)
        except BaseException:
            program.kill()  # a box left open would answer the next case's question
            raise
        return program

    def expect_end(self, program, code=0):
        """The program ends by itself with that exit code and no further window."""
        while program.running():
            shown = [w for w in self.bench.list_windows(exe=program.name) if w["visible"] == "1"]
            self.assertEqual(shown, [], "a further window appeared")
            time.sleep(0.05)
        self.assertEqual(program.wait(), code)


class StubAsBuiltTest(StubTest):
    """The stub straight from the build: no CRC, header text or end record,
    completeness word 0."""

    def test_refuses_to_run_as_an_incomplete_self_extractor(self):
        # "-INFO" is not the information switch: the switch is case-sensitive.
        for args in [[], ["-INFO"], ["/auto", "C:\\folder"]]:
            with self.subTest(args=args):
                program = self.expect_box(self.stub, args, PRODUCT, INCOMPLETE, ["IDOK"], "error", IDOK)
                self.expect_end(program, 2)

    def test_info_switch_as_a_word_of_its_own_shows_the_empty_information_text(self):
        # Inside a folder name "-info" is no switch: the stub goes on to its
        # completeness check.
        for args, text, icon, code in [(["-info"], "", "none", 0), (["/auto", "C:\\my", "-info"], "", "none", 0),
                                       (["/auto", "C:\\my-info"], INCOMPLETE, "error", 2)]:
            with self.subTest(args=args):
                program = self.expect_box(self.stub, args, PRODUCT, text, ["IDOK"], icon, IDOK)
                self.expect_end(program, code)


class BuiltSelfExtractorTest(StubTest):
    """Self-extractors made by tolvar-build from the x86_64 stub."""

    needs_builder = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.content = cls.work / "content"
        (cls.content / "docs").mkdir(parents=True)
        (cls.content / "readme.txt").write_text("The test archive.\n" * 40)
        (cls.content / "docs" / "notes.txt").write_text("Notes\n")
        cls.plain = cls.make("plain.exe", "--info", INFO_TEXT, "--caption", HEADER_CAPTION)
        cls.main_dialog = cls.probe_main_dialog()

    @classmethod
    def make(cls, name, *options):
        return sfx_files.build(cls.work / name, cls.content, *options)

    @classmethod
    def probe_main_dialog(cls):
        """Whether this stub has its main dialog yet: a complete file without an
        intro shows it at once. Until it exists the program ends after start-up,
        and "goes on" below means "ends without a further box"."""
        program = cls.bench.launch(cls.plain)
        seen = wb.wait_until(lambda: not program.running() or cls.dialog_of(program), timeout=15)
        dialog = cls.dialog_of(program) if program.running() else None
        if dialog:
            cls.bench.command(2, hwnd=dialog["hwnd"])
        program.wait(15)
        return bool(seen and dialog)

    @classmethod
    def dialog_of(cls, program):
        for w in cls.bench.list_windows(exe=program.name):
            if w["visible"] == "1" and w["title"].startswith(PRODUCT + " - "):
                return w
        return None

    def expect_next_step(self, program):
        """After an accepted intro the session goes on to the main dialog."""
        if not self.main_dialog:
            self.expect_end(program)
            return
        self.assertTrue(wb.wait_until(lambda: self.dialog_of(program), timeout=15), "no main dialog")
        self.bench.command(2, exe=program.name)
        self.assertEqual(program.wait(15), 1)  # closed without an Unzip

    def test_complete_file_without_intro_starts_without_a_box(self):
        self.expect_next_step(self.bench.launch(self.plain))

    def test_info_switch_is_found_in_the_tail_of_the_exact_command_line(self):
        # command line as Windows passes it; the information box, the dialog,
        # or (for a switch the program does not know) the box of the switches
        cases = [
            ('"{exe}" -info', "info"),
            ('"{exe}"-info', "info"),  # the tail starts right after the closing quote
            ("{exe} -info", "info"),
            ('"{exe}" /auto "C:\\my -info folder"', "info"),
            ('"{exe}" -info /noauto', "info"),
            ("{exe}", "dialog"),
            ('"{exe}" /noauto C:\\out-info', "dialog"),
            ('"{exe}" -information', "wrong"),
            ('"{exe}" -INFO', "wrong"),
            ('"{exe}" -inf o', "wrong"),
        ]
        for line, outcome in cases:
            with self.subTest(line=line):
                program = self.bench.start_exact(self.plain, line)
                if outcome == "dialog":
                    self.expect_next_step(program)
                    continue
                box = program.wait_box(timeout=15)
                text, icon = (INFO_TEXT, "none") if outcome == "info" else (USAGE, "error")
                self.assertEqual((box.caption, box.text, box.buttons, box.icon), (PRODUCT, text, ["IDOK"], icon))
                program.press_box(IDOK, box=box)
                self.expect_end(program, 0 if outcome == "info" else 6)

    def test_auto_folder_with_info_in_its_name_is_unpacked_to(self):
        target = self.work / "sys-info"
        shutil.rmtree(target, ignore_errors=True)
        program = self.bench.launch(self.plain, ["/auto", self.bench.windows_path(target)])
        # The dialog shows while it unpacks; no box may appear.
        while program.running():
            boxes = [w for w in self.bench.list_windows(exe=program.name)
                     if w["visible"] == "1" and w["title"] == PRODUCT]
            self.assertEqual(boxes, [])
            time.sleep(0.05)
        self.assertEqual(program.wait(30), 0)
        self.assertEqual((target / "readme.txt").read_bytes(), (self.content / "readme.txt").read_bytes())
        self.assertEqual((target / "docs" / "notes.txt").read_bytes(), (self.content / "docs" / "notes.txt").read_bytes())

    def test_info_switch_shows_the_information_text_with_the_fixed_caption(self):
        program = self.expect_box(self.plain, ["-info"], PRODUCT, INFO_TEXT, ["IDOK"], "none", IDOK)
        self.expect_end(program)

    def test_each_check_catches_the_damage_it_guards_against(self):
        plain = self.plain.read_bytes()
        layout = sfx_files.PeLayout(plain)
        header_text = sfx_files.read_config(plain, "headerTextOffset")
        archive = sfx_files.read_config(plain, "archiveOffset")
        end_record = sfx_files.read_config(plain, "endRecordOffset")
        entry_point = sfx_files.read_config(plain, "entryPoint")
        total_bytes = sfx_files.read_config(plain, "totalBytes")
        stored_crc = sfx_files.read_config(plain, "stubCrc")
        self.assertEqual(entry_point, layout.entry_point)
        whole_crc = self.make("whole-crc.exe", "--no-crc-skip-headers", "--info", INFO_TEXT)
        whole_layout = sfx_files.PeLayout(whole_crc.read_bytes())

        def damaged(name, offset, source=self.plain):
            return sfx_files.with_byte_changed(source, self.work / name, offset)

        def configured(name, resign=True, **fields):
            return sfx_files.with_config(self.plain, self.work / name, resign=resign, **fields)

        # name, file, the box it shows for "-info" (None: the information box,
        # so every check passed)
        cases = [
            ("header text byte", damaged("header-text.exe", header_text + 1), HEADER_CORRUPT),
            ("section table byte", damaged("section-table.exe", layout.section_table), HEADER_CORRUPT),
            ("code section byte", damaged("code.exe", layout.code_padding()), HEADER_CORRUPT),
            ("configuration field, not re-signed",
             configured("total-bytes.exe", resign=False, totalBytes=total_bytes + 1), HEADER_CORRUPT),
            ("stored CRC", configured("stored-crc.exe", resign=False, stubCrc=stored_crc ^ 1), HEADER_CORRUPT),
            ("optional-header checksum, CRC from the section table",
             damaged("checksum.exe", layout.checksum_offset), None),
            # Signing rewrites the checksum, so the whole-stub CRC leaves it out;
            # the byte after it is covered.
            ("optional-header checksum, CRC from byte 0",
             damaged("checksum-whole.exe", whole_layout.checksum_offset, whole_crc), None),
            ("the subsystem after the checksum, CRC from byte 0",
             damaged("subsystem-whole.exe", whole_layout.checksum_offset + 4, whole_crc), HEADER_CORRUPT),
            ("archive byte (not covered by the stub CRC)", damaged("archive.exe", archive + 30), None),
            ("end record one byte later", configured("end-after.exe", endRecordOffset=end_record + 1), DAMAGED),
            ("end record one byte earlier", configured("end-before.exe", endRecordOffset=end_record - 1), DAMAGED),
            ("end record beyond the file", configured("end-beyond.exe", endRecordOffset=1 << 24), DAMAGED),
            ("entry point", configured("entry.exe", entryPoint=entry_point + 0x10), DAMAGED),
        ]
        for name, exe, text in cases:
            with self.subTest(name):
                if text is None:
                    program = self.expect_box(exe, ["-info"], PRODUCT, INFO_TEXT, ["IDOK"], "none", IDOK)
                else:
                    program = self.expect_box(exe, ["-info"], PRODUCT, text, ["IDOK"], "error", IDOK)
                self.expect_end(program, 0 if text is None else 2)

    def test_intro_box_offers_the_configured_buttons_and_its_answer_is_obeyed(self):
        # name, builder options, caption, buttons, answer, goes on
        cases = [
            ("notice", [], PRODUCT, ["IDOK"], IDOK, True),
            ("notice with header caption", ["--caption", HEADER_CAPTION], HEADER_CAPTION, ["IDOK"], IDOK, True),
            ("empty header caption", ["--caption", ""], PRODUCT, ["IDOK"], IDOK, True),
            ("yes/no, yes", ["--intro-query"], PRODUCT, ["IDYES", "IDNO"], IDYES, True),
            ("yes/no, no", ["--intro-query", "--caption", HEADER_CAPTION], HEADER_CAPTION,
             ["IDYES", "IDNO"], IDNO, False),
            ("ok/cancel, ok", ["--intro-okcancel", "--caption", HEADER_CAPTION], HEADER_CAPTION,
             ["IDOK", "IDCANCEL"], IDOK, True),
            ("ok/cancel, cancel", ["--intro-okcancel"], PRODUCT, ["IDOK", "IDCANCEL"], IDCANCEL, False),
        ]
        for number, (name, options, caption, buttons, answer, goes_on) in enumerate(cases):
            with self.subTest(name):
                exe = self.make("intro-%d.exe" % number, "--intro", INTRO_TEXT, *options)
                program = self.expect_box(exe, [], caption, INTRO_TEXT, buttons, "none", answer)
                if goes_on:
                    self.expect_next_step(program)
                else:
                    self.expect_end(program, 1)

    def test_version_rule_refuses_windows_3_after_the_container_checks(self):
        # name, Windows version reported to that program, arguments, box (None: runs on)
        base = self.make("version.exe", "--info", INFO_TEXT)
        cases = [
            ("old-windows.exe", "win31", [], (NEEDS_WIN32, "none")),
            ("old-windows-info.exe", "win31", ["-info"], (INFO_TEXT, "none")),
            ("old-windows-damaged.exe", "win31", [], (HEADER_CORRUPT, "error")),
            ("windows-95.exe", "win95", [], None),
            ("nt-351.exe", "nt351", [], None),
        ]
        # One registry import for all: each reg.exe run costs a Wine start-up.
        self.bench.import_registry("".join(
            "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\n\"Version\"=\"%s\"\n\n" % (name, version)
            for name, version, _, _ in cases))
        header_text = sfx_files.read_config(base.read_bytes(), "headerTextOffset")
        for name, version, args, box in cases:
            with self.subTest(name, version=version):
                exe = self.work / name
                if name == "old-windows-damaged.exe":
                    sfx_files.with_byte_changed(base, exe, header_text + 1)
                else:
                    shutil.copyfile(base, exe)
                if box is None:
                    self.expect_next_step(self.bench.launch(exe, args))
                else:
                    text, icon = box
                    program = self.expect_box(exe, args, PRODUCT, text, ["IDOK"], icon, IDOK)
                    self.expect_end(program, 0 if text == INFO_TEXT else 2)

    def test_info_switch_comes_before_the_intro_and_only_in_lower_case(self):
        exe = self.make("intro-info.exe", "--intro", INTRO_TEXT, "--intro-query", "--info", INFO_TEXT)
        program = self.expect_box(exe, ["-info"], PRODUCT, INFO_TEXT, ["IDOK"], "none", IDOK)
        self.expect_end(program)
        # In upper case it is a switch the program does not know: the box of
        # the switches, before the intro.
        program = self.expect_box(exe, ["-INFO"], PRODUCT, USAGE, ["IDOK"], "error", IDOK)
        self.expect_end(program, 6)
        # /? shows the same box without the error icon, and ends with 0.
        program = self.expect_box(exe, ["/?"], PRODUCT, USAGE, ["IDOK"], "none", IDOK)
        self.expect_end(program)


if __name__ == "__main__":
    unittest.main()
