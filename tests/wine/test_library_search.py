"""The shell library comes from the system folder, never from the program's.

A stand-in "shell32.dll" (fixtures/planted_library.c) that leaves a marker
file when it is loaded is planted beside a self-extractor. Wine is told to
prefer a native shell32 (WINEDLLOVERRIDES=shell32=n,b), so a search by bare
name that reached the program's folder would load the planted copy; the
program names the library by its full system path instead. The marker never
appears, and the main dialog still offers Browse: the real shell library was
loaded from the system folder. A control program in the same setting that
asks for "shell32.dll" by bare name does load the planted copy."""

import shutil
import unittest

import sfx_files
import winebench as wb

PRODUCT = "Tolvar Self-Extractor"
IDC_BROWSE = 115


class PlantedLibraryTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.planted = cls.bench.build_dir / "wine" / "planted.dll"
        if not cls.planted.exists():
            raise AssertionError("%s is missing; build the win64 preset" % cls.planted)
        (cls.work / "content").mkdir()
        (cls.work / "content" / "a.txt").write_text("a\n")

    def test_planted_shell_library_is_not_loaded_and_browse_is_offered(self):
        folder = self.work / "downloads"
        folder.mkdir()
        exe = sfx_files.build(folder / "setup.exe", self.work / "content")
        for name in ["shell32.dll", "Shell32.dll"]:
            shutil.copy(self.planted, folder / name)
        marker = folder / "planted-loaded"
        program = self.bench.launch(exe, env={"WINEDLLOVERRIDES": "shell32=n,b"})
        try:
            dialog = wb.wait_until(lambda: next(
                (w for w in self.bench.list_windows(exe=program.name)
                 if w["visible"] == "1" and w["title"].startswith(PRODUCT + " - ")), None), timeout=20)
            self.assertTrue(dialog, "no main dialog")
            state = self.bench.control_state(IDC_BROWSE, exe=program.name)
            self.assertEqual((state["exists"], state["visible"], state["enabled"]), (True, True, True))
            self.bench.command(2, exe=program.name)
            self.assertEqual(program.wait(15), 1)  # closed without an Unzip
        except BaseException:
            program.kill()
            raise
        self.assertFalse(marker.exists(), "the planted library was loaded")

    def test_control_a_search_by_bare_name_would_load_the_planted_library(self):
        # Without this, a Wine that never loads native shell32 would make the
        # test above pass whatever the program did.
        folder = self.work / "control"
        folder.mkdir()
        shutil.copy(self.planted, folder / "shell32.dll")
        loader = folder / "bare_loader.exe"
        shutil.copy(self.bench.build_dir / "wine" / "bare_loader.exe", loader)
        code, _ = self.bench.run(loader, env={"WINEDLLOVERRIDES": "shell32=n,b"})
        self.assertEqual(code, 0)
        self.assertTrue((folder / "planted-loaded").exists(), "the control did not load the planted library")


if __name__ == "__main__":
    unittest.main()
