"""Signing a self-extractor after it is built, the way a publisher does: a
throwaway code-signing certificate (openssl), an Authenticode signature with
SHA-256 (osslsigncode), verified, on self-extractors of both stubs (the i686
product and the x86_64 build) in both stub-check modes, each with an icon and
a version resource. Signing may change only the PE checksum and the
certificate table's directory entry, and appends the signature: the stub's
own check leaves exactly those out, so the signed x86_64 files unpack under
Wine in both modes, and a byte changed in the code after signing is still
refused."""

import shutil
import struct
import subprocess
import zipfile
from pathlib import Path

import sfx_files
import winebench as wb
from winebench import IDOK

PRODUCT = "Tolvar Self-Extractor"
HEADER_CORRUPT = "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
MODES = {"crc-from-section-table": [], "crc-of-whole-stub": ["--no-crc-skip-headers"]}


def run(*command, cwd=None):
    return subprocess.run([str(c) for c in command], cwd=cwd, check=True, capture_output=True, text=True,
                          timeout=wb.scaled(120))


class SigningTest(sfx_files.SelfExtractorTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for tool in ("openssl", "osslsigncode", "convert"):
            if not shutil.which(tool):
                raise AssertionError("%s is not installed; run scripts/install-prerequisites.sh" % tool)
        # Both stubs: the run's own and the other width's, built beside it.
        cls.stubs = {"x86_64": sfx_files.stub_path(wb.REPO / "build" / "win64"),
                     "i686": sfx_files.stub_path(wb.REPO / "build" / "win32")}
        for name, stub in cls.stubs.items():
            if not stub.exists():
                raise AssertionError("%s is missing; build the %s preset" % (stub, "win64" if name == "x86_64" else "win32"))
        cls.content = cls.work / "content"
        (cls.content / "docs").mkdir(parents=True)
        (cls.content / "readme.txt").write_text("Signed and sealed.\n" * 200)
        (cls.content / "docs" / "notes.txt").write_text("Notes\n")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
            "-subj", "/CN=Tolvar test signer", "-addext", "extendedKeyUsage=codeSigning",
            "-addext", "keyUsage=digitalSignature", "-keyout", "key.pem", "-out", "cert.pem", cwd=cls.work)
        run("convert", "-size", "32x32", "xc:steelblue", "-define", "icon:auto-resize=32,16", cls.work / "app.ico")
        cls.signed = {}
        for width, stub in cls.stubs.items():
            for mode, options in MODES.items():
                unsigned = cls.work / ("%s-%s.exe" % (width, mode))
                run(sfx_files.builder_path(), "--stub", stub, "--out", unsigned, "--icon", cls.work / "app.ico",
                    "--version", "1.0.0.1", "--product", "Signed sample", "--company", "Tolvar tests",
                    *options, cls.content)
                signed = unsigned.with_name("signed-" + unsigned.name)
                run("osslsigncode", "sign", "-certs", cls.work / "cert.pem", "-key", cls.work / "key.pem",
                    "-h", "sha256", "-n", "Signed sample", "-in", unsigned, "-out", signed)
                cls.signed[(width, mode)] = (unsigned, signed)

    def test_signature_verifies_and_changes_only_what_the_stub_check_leaves_out(self):
        for (width, mode), (unsigned, signed) in self.signed.items():
            with self.subTest(width=width, mode=mode):
                verified = subprocess.run(["osslsigncode", "verify", "-CAfile", str(self.work / "cert.pem"),
                                           "-in", str(signed)], capture_output=True, text=True, timeout=wb.scaled(60))
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Message digest algorithm  : SHA256", verified.stdout)
                before, after = unsigned.read_bytes(), signed.read_bytes()
                layout = sfx_files.PeLayout(before)
                self.assertGreater(len(after), len(before))
                changed = [i for i in range(len(before)) if before[i] != after[i]]
                allowed = set(range(layout.checksum_offset, layout.checksum_offset + 4)) | \
                    set(range(layout.certificate_entry_offset, layout.certificate_entry_offset + 8))
                self.assertTrue(changed and set(changed) <= allowed, changed)
                certificate, size = struct.unpack_from("<II", after, layout.certificate_entry_offset)
                self.assertEqual((certificate, certificate + size), (len(before), len(after)))
                # The CRC the stub computes still matches the stored one.
                self.assertEqual(sfx_files.stub_crc(after), sfx_files.read_config(after, "stubCrc"))
                # Other tools still read it as a ZIP archive.
                with zipfile.ZipFile(signed) as z:
                    self.assertIsNone(z.testzip())

    def test_signed_x86_64_self_extractor_unpacks_in_both_check_modes(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                _, signed = self.signed[("x86_64", mode)]
                target = self.work / ("out-" + mode)
                shutil.rmtree(target, ignore_errors=True)
                program = self.bench.launch(signed, ["/auto", self.bench.windows_path(target)])
                self.assertEqual(program.wait(wb.scaled(60)), 0)
                unpacked = sorted(p.relative_to(target) for p in target.rglob("*") if p.is_file())
                self.assertEqual(unpacked, [Path("docs/notes.txt"), Path("readme.txt")])
                for name in unpacked:
                    self.assertEqual((target / name).read_bytes(), (self.content / name).read_bytes())

    def test_a_code_byte_changed_after_signing_is_refused_in_both_check_modes(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                _, signed = self.signed[("x86_64", mode)]
                damaged = sfx_files.with_byte_changed(signed, self.work / ("damaged-" + mode + ".exe"),
                                                      sfx_files.PeLayout(signed.read_bytes()).code_padding())
                program = self.bench.launch(damaged, ["-info"])
                try:
                    box = program.wait_box(timeout=15)
                    self.assertEqual((box.caption, box.text, box.icon), (PRODUCT, HEADER_CORRUPT, "error"))
                    program.press_box(IDOK, box=box)
                except BaseException:
                    program.kill()
                    raise
                self.assertEqual(program.wait(), 2)  # damaged
