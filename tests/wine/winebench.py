"""The Wine bench: runs the real Windows programs of the project (the x86_64
build, or the i686 build where wine32 is present) under wine64 on a private X
display, and reads and answers their windows
through the test driver (tests/wine/driver), the way a person would.

One Bench serves a whole test run: it creates a fresh Wine prefix under the
build folder, starts its own Xvfb on a free display, keeps a persistent
wineserver for the prefix and one driver process in "serve" mode, and at the
end stops exactly what it started (wineserver -k then -w, the driver and Xvfb
by their process ids).

Python standard library only, so the tests need nothing installed beyond the
project's prerequisites.
"""

import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
# The Windows build folder (win64 or win32 preset) of a test run: its stub, driver
# and fixtures. Every program of a run comes from this one folder, so a run can
# never mix the two architectures.
BUILD_VARIABLE = "TOLVAR_WINE_BUILD"

# The locale of the Wine programs and of the tools that check their work
# when a test names none (see Bench.env).
DEFAULT_LOCALE = "C.UTF-8"

# Every timeout of the bench is multiplied by this factor, for slow hosts such as
# a fully emulated machine. Where TOLVAR_WINE_TIME_FACTOR_FILE names a file, a
# larger factor written there holds from then on: the i686 guest writes what it
# measures of its own speed while the tests run (scripts/i686/guest_speed.py).
TIME_FACTOR = float(os.environ.get("TOLVAR_WINE_TIME_FACTOR", "1"))
TIME_FACTOR_FILE = os.environ.get("TOLVAR_WINE_TIME_FACTOR_FILE")


def time_factor():
    if TIME_FACTOR_FILE:
        try:
            return max(TIME_FACTOR, float(Path(TIME_FACTOR_FILE).read_text(encoding="ascii")))
        except (OSError, ValueError):
            pass  # not written yet, or being replaced
    return TIME_FACTOR


def scaled(seconds):
    """A timeout in seconds, as long as it must be on this host now."""
    return None if seconds is None else seconds * time_factor()


def default_build_dir():
    """For a benchmark started by hand: the build folder the caller names in
    the environment, else the x86_64 build of the usual presets."""
    os.environ.setdefault(BUILD_VARIABLE, str(REPO / "build" / "win64"))


def run_build_dir():
    """The build folder of this run, which the runner names."""
    folder = os.environ.get(BUILD_VARIABLE)
    if not folder:
        raise BenchError("%s is not set: start the tests through run_wine_tests.py --build DIR" % BUILD_VARIABLE)
    return Path(folder).resolve()

# Answers of a message box, as the driver names them.
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7
ANSWER_NAMES = {IDOK: "IDOK", IDCANCEL: "IDCANCEL", IDABORT: "IDABORT", IDRETRY: "IDRETRY",
                IDIGNORE: "IDIGNORE", IDYES: "IDYES", IDNO: "IDNO"}

# Message box styles.
MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL = 0, 1, 2, 3, 4, 5
MB_ICONERROR, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONINFORMATION = 0x10, 0x20, 0x30, 0x40
MB_DEFBUTTON2 = 0x100
MB_TASKMODAL = 0x2000

# Virtual keys for Bench.key.
VK_RETURN, VK_ESCAPE, VK_TAB, VK_SPACE = 0x0D, 0x1B, 0x09, 0x20

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
SCREEN = "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT)
PREFIX_TIMEOUT = 120
# How much longer than a verb's own timeout the bench waits for the driver's
# answer before it takes the driver for hung.
DRIVER_TIMEOUT_MARGIN = 15
DRIVER_DEFAULT_TIMEOUT = 10


class BenchError(Exception):
    """The bench itself could not do what a test asked (not a test failure)."""


# ---------------------------------------------------------------------------
# The escaped text form shared with the driver: "\\", "\n", "\r", "\t",
# "\s" (space, in words sent to the driver) and "\uXXXX".

def escape_word(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif c == " ":
            out.append("\\s")
        elif 0x20 < ord(c) < 0x7F:
            out.append(c)
        else:
            for unit in _utf16_units(c):
                out.append("\\u%04x" % unit)
    return "".join(out)


def _utf16_units(c):
    data = c.encode("utf-16-le")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def unescape(text):
    units = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            k = text[i + 1]
            if k == "u" and i + 5 < len(text):
                units.append(int(text[i + 2:i + 6], 16))
                i += 6
                continue
            units.append(ord({"n": "\n", "r": "\r", "t": "\t", "s": " "}.get(k, k)))
            i += 2
            continue
        units.append(ord(c))
        i += 1
    data = b"".join(u.to_bytes(2, "little") for u in units)
    return data.decode("utf-16-le", errors="surrogatepass")


# ---------------------------------------------------------------------------
# Traces that Wine writes with WINEDEBUG=+msgbox and +win.

_TRACE_STRING = r'L"((?:[^"\\]|\\.)*)"'


def _trace_text(escaped):
    """A Wine debugstr_w text: \\n, \\t, \\\\, \\" and \\XXXX (four hex digits)."""
    out = []
    i = 0
    while i < len(escaped):
        c = escaped[i]
        if c == "\\" and i + 1 < len(escaped):
            k = escaped[i + 1]
            if re.match(r"[0-9a-fA-F]{4}", escaped[i + 1:i + 5]):
                out.append(chr(int(escaped[i + 1:i + 5], 16)))
                i += 5
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(k, k))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def msgbox_traces(stderr_text):
    """Texts of the message boxes in a +msgbox trace, in order. Wine cuts a
    trace after about 290 characters; such texts end in '...' and are
    incomplete (read the box through the driver instead)."""
    found = []
    for m in re.finditer(r"trace:msgbox:MSGBOX_OnInit " + _TRACE_STRING + r'(\.\.\.)?', stderr_text):
        found.append(_trace_text(m.group(1)) + (m.group(2) or ""))
    return found


def window_text_traces(stderr_text):
    """Every window title and control text set, from a +win trace."""
    return [_trace_text(m.group(1))
            for m in re.finditer(r"trace:win:set_window_text (?:\S+ )?" + _TRACE_STRING, stderr_text)]


# ---------------------------------------------------------------------------

class MessageBox:
    """What the driver read from one visible message box."""

    def __init__(self, fields):
        self.hwnd = fields.get("hwnd", "")
        self.caption = unescape(fields.get("caption", ""))
        self.text = unescape(fields.get("text", ""))
        self.buttons = fields.get("buttons", "").split()
        self.default = fields.get("default", "none")
        self.icon = fields.get("icon", "none")

    def __repr__(self):
        return "MessageBox(caption=%r, text=%r, buttons=%r, default=%r, icon=%r)" % (
            self.caption, self.text, self.buttons, self.default, self.icon)


class Program:
    """A Windows program running under wine64. Its standard output and error go
    to files in the bench's log folder, so a chatty program never blocks."""

    def __init__(self, bench, popen, name, stdout_path, stderr_path):
        self.bench = bench
        self.popen = popen
        self.name = name
        self.pid = popen.pid
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    def wait(self, timeout=30):
        """Exit code, taken the moment the program exits (a wait with a
        timeout would poll, every 50 ms at worst, and round the benchmarks'
        times up by as much); a program still running after `timeout` seconds
        is killed and the wait fails."""
        expired = threading.Event()

        def expire():
            expired.set()
            self.kill()

        watchdog = threading.Timer(scaled(timeout), expire) if timeout is not None else None
        if watchdog:
            watchdog.start()
        try:
            code = self.popen.wait()
        finally:
            if watchdog:
                watchdog.cancel()
        if expired.is_set():
            raise BenchError("%s still running after %s s; killed" % (self.name, timeout))
        return code

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        if self.popen.poll() is None:
            self.popen.kill()
            self.popen.wait()

    @property
    def stdout(self):
        return Path(self.stdout_path).read_text(errors="replace")

    @property
    def stdout_bytes(self):
        return Path(self.stdout_path).read_bytes()

    @property
    def stderr(self):
        return Path(self.stderr_path).read_text(errors="replace")

    # Shortcuts to the bench's driver, aimed at this program's windows.
    def wait_box(self, timeout=10):
        return self.bench.wait_box(exe=self.name, timeout=timeout)

    def press_box(self, answer, timeout=10, box=None):
        return self.bench.press_box(answer, exe=self.name, timeout=timeout, box=box)

    def msgbox_traces(self):
        return msgbox_traces(self.stderr)

    def window_text_traces(self):
        return window_text_traces(self.stderr)


class StartedProgram:
    """A program the driver started with an exact command line (see
    Bench.start_exact). `pid` is its Windows process id. It has no output:
    its standard handles are NUL."""

    def __init__(self, bench, pid, name):
        self.bench = bench
        self.pid = pid
        self.name = name
        self.exit_code = None

    def running(self):
        if self.exit_code is not None:
            return False
        try:
            self.exit_code = int(self.bench._fields("wait-exit", self.pid, timeout=0)["exit"])
            return False
        except BenchError as error:
            if "timeout" not in str(error):
                raise
            return True

    def wait(self, timeout=30):
        if self.exit_code is None:
            try:
                self.exit_code = int(self.bench._fields("wait-exit", self.pid, timeout=timeout)["exit"])
            except BenchError:
                self.kill()
                raise BenchError("%s still running after %s s; killed" % (self.name, timeout))
        return self.exit_code

    def kill(self):
        if self.exit_code is None:
            self.exit_code = int(self.bench._fields("kill", self.pid)["exit"])

    def wait_box(self, timeout=10):
        return self.bench.wait_box(pid=self.pid, timeout=timeout)

    def press_box(self, answer, timeout=10, box=None):
        return self.bench.press_box(answer, pid=self.pid, timeout=timeout, box=box)


class Bench:
    """A Wine prefix, an X display, a wineserver and a driver for one test run."""

    def __init__(self, build_dir=None, keep_prefix=None, home=None):
        """`build_dir` gives the programs (the run's build folder by default);
        the prefix and the logs live in `home` (by default the build folder)."""
        self.build_dir = Path(build_dir).resolve() if build_dir else run_build_dir()
        self.wine_dir = self.build_dir / "wine"
        home = Path(home).resolve() if home else self.build_dir
        self.prefix = home / "wineprefix"
        self.keep_prefix = (os.environ.get("TOLVAR_WINE_KEEP_PREFIX") == "1") if keep_prefix is None else keep_prefix
        self.logs = home / "wine-logs"
        # An i686 build runs in a 32-bit prefix under the 32-bit loader, as on
        # 32-bit Windows; an x86_64 build under wine64.
        self.arch = "win32" if build_machine(self.build_dir).startswith("i686") else "win64"
        if self.arch == "win32":
            self.wine = _find_tool("wine", ["/usr/lib/wine/wine"])
        else:
            self.wine = _find_tool("wine64", ["/usr/lib/wine/wine64", "/usr/lib/wine/wine"])
        self.wineserver = _find_tool("wineserver", ["/usr/lib/wine/wineserver", "/usr/lib/wine/wineserver64"])
        self.display = None
        self._xvfb = None
        self._driver = None
        self._driver_pending = b""
        self._programs = []
        self._drives = {}
        self._serial = 0
        self.prefix_seconds = None

    # -- life cycle --------------------------------------------------------

    def start(self):
        try:
            self.logs.mkdir(parents=True, exist_ok=True)
            self._start_xvfb()
            self._create_prefix()
            self._start_driver()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        """Ends everything this bench started, by id, in an order that lets a
        later run start cleanly: programs, driver, wineserver (-k, then -w to
        wait until it is gone), Xvfb."""
        for program in self._programs:
            try:
                program.kill()
            except BenchError:
                pass  # started by a driver that is gone; wineserver -k ends it
        self._programs = []
        self._end_driver()
        if self.prefix.exists() and self.display is not None:
            subprocess.run([self.wineserver, "-k"], env=self.env(), timeout=scaled(30),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([self.wineserver, "-w"], env=self.env(), timeout=scaled(60),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
            self._xvfb = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def env(self, lang=None, debug="-all", extra=None):
        """The environment of every Wine process of the bench. The locale is
        always set (C.UTF-8 unless `lang` names another): it gives Wine its
        code page and the charset of the Linux file names it writes, and a
        fresh system has none."""
        env = dict(os.environ)
        env.update({
            "WINEPREFIX": str(self.prefix),
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": debug,
            "WINEARCH": self.arch,
        })
        if self.display is not None:
            env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("LANGUAGE", None)
        env["LANG"] = env["LC_ALL"] = lang or DEFAULT_LOCALE
        if extra:
            env.update(extra)
        return env

    def _start_xvfb(self):
        """Xvfb picks a free display itself and tells its number through a pipe
        (-displayfd), so runs beside other X servers on the machine never clash."""
        xvfb = shutil.which("Xvfb")
        if not xvfb:
            raise BenchError("Xvfb is not installed")
        read_fd, write_fd = os.pipe()
        with open(self.logs / "xvfb.log", "wb") as log:
            self._xvfb = subprocess.Popen(
                [xvfb, "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            raise BenchError("Xvfb did not report a display")
        self.display = ":" + number.strip().decode()

    def _create_prefix(self):
        """A fresh prefix for every run (about 10 s), with the settings that
        make boxes close fast and crashes end the run instead of a dialog."""
        started = time.monotonic()
        if self.prefix.exists() and not self.keep_prefix:
            shutil.rmtree(self.prefix)
        fresh = not self.prefix.exists()
        self.prefix.mkdir(parents=True, exist_ok=True)
        # Persistent before anything else starts one that would end on its own.
        subprocess.run([self.wineserver, "-p"], env=self.env(), check=True, timeout=scaled(30))
        if fresh:
            with open(self.logs / "wineboot.log", "wb") as log:
                subprocess.run([self.wine, "wineboot", "--init"], env=self.env(), check=True,
                               timeout=scaled(PREFIX_TIMEOUT), stdout=subprocess.DEVNULL, stderr=log)
            self.import_registry(
                "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"
                "\"Managed\"=\"N\"\n\n"
                "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"
                "\"ShowCrashDialog\"=dword:00000000\n")
        self.prefix_seconds = time.monotonic() - started

    # -- registry, drives, code pages -------------------------------------------

    def import_registry(self, body):
        """Imports a registry file body (REGEDIT4 syntax, without the header line)."""
        with tempfile.NamedTemporaryFile("w", suffix=".reg", dir=self.logs, delete=False,
                                         encoding="ascii") as f:
            f.write("REGEDIT4\n\n" + body + "\n")
            path = f.name
        try:
            # Right after wineboot the prefix's own start-up may still hold the
            # registry; regedit then fails once in a while. A few tries, with
            # the last failure's output kept for the log.
            for attempt in range(4):
                result = subprocess.run([self.wine, "regedit", "/S", path], env=self.env(),
                                        timeout=scaled(60), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
                if result.returncode == 0:
                    return
                time.sleep(1 + attempt)
            (self.logs / "regedit.log").write_bytes(result.stderr)
            raise BenchError(f"regedit failed ({result.returncode}); see {self.logs / 'regedit.log'}")
        finally:
            os.unlink(path)

    def set_registry(self, key, name, value, kind="REG_SZ"):
        """One value through reg.exe; `name` None sets the key's default value."""
        args = [self.wine, "reg", "add", key]
        args += ["/ve"] if name is None else ["/v", name]
        args += ["/t", kind, "/d", str(value), "/f"]
        subprocess.run(args, env=self.env(), check=True, timeout=scaled(60),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def get_registry(self, key, name):
        """(value, kind) of one value through reg.exe, or None when it is not set."""
        result = subprocess.run([self.wine, "reg", "query", key, "/v", name], env=self.env(), timeout=scaled(60),
                                capture_output=True, text=True, errors="replace")
        for line in result.stdout.splitlines():
            words = line.strip().split(None, 2)
            if len(words) >= 2 and words[0].lower() == name.lower() and words[1].startswith("REG_"):
                return (words[2] if len(words) == 3 else "", words[1])
        return None

    def delete_registry(self, key, name=None):
        """Deletes one value, or with `name` None the whole key."""
        args = [self.wine, "reg", "delete", key] + ([] if name is None else ["/v", name]) + ["/f"]
        subprocess.run(args, env=self.env(), timeout=scaled(60), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def set_dpi(self, dpi):
        """The display scale of the prefix (LogPixels: 96 is 100 %, 144 is 150 %,
        192 is 200 %). Wine reads it when its processes start, so the
        programs, the driver and the wineserver are ended first (by id and
        through this prefix's own wineserver) and the driver started again."""
        self.set_registry("HKCU\\Control Panel\\Desktop", "LogPixels", dpi, "REG_DWORD")
        for program in self._programs:
            try:
                program.kill()
            except BenchError:
                pass
        self._programs = []
        self._end_driver()
        subprocess.run([self.wineserver, "-k"], env=self.env(), timeout=scaled(30),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.wineserver, "-w"], env=self.env(), timeout=scaled(60),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.wineserver, "-p"], env=self.env(), check=True, timeout=scaled(30))
        self._start_driver()

    def set_windows_version(self, version, program=None):
        """The version that GetVersion reports (win31, win95, nt351, nt40, win7,
        ...), for all programs or for one program file name."""
        key = "HKCU\\Software\\Wine" + ("\\AppDefaults\\" + program if program else "")
        self.set_registry(key, "Version", version)

    def map_drive(self, letter, folder, label=None):
        """Maps drive `letter` to `folder`; with `label` the drive reports that
        volume label (Wine reads it from .windows-label in the folder).

        Wine's mount manager reads a label once and knows only the drives that
        existed when it started, so the mapping is also announced to it through
        the driver, which makes it read the label at once. Returns "X:\\"."""
        folder = Path(folder).resolve()
        folder.mkdir(parents=True, exist_ok=True)
        link = self.prefix / "dosdevices" / (letter.lower() + ":")
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(folder)
        self._drives[letter.lower()] = folder
        self.set_volume_label(letter, label)
        return "%s:\\" % letter.upper()

    def set_volume_label(self, letter, label):
        """Gives the mapped drive `letter` a new label (None: no label file), as
        when another disk is put into the drive."""
        folder = self._drives[letter.lower()]
        path = folder / ".windows-label"
        if label is None:
            if path.exists():
                path.unlink()
        else:
            path.write_text(label + "\n", encoding="ascii")
        self.driver("define-drive", letter, str(folder))

    def unmap_drive(self, letter):
        link = self.prefix / "dosdevices" / (letter.lower() + ":")
        if link.is_symlink():
            link.unlink()
        self._drives.pop(letter.lower(), None)

    @staticmethod
    def locale_available(lang):
        """Whether the system has the locale `lang` (e.g. ja_JP.UTF-8), which a
        program needs to run with that locale's code page (932 for Japanese)."""
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        want = lang.lower().replace("utf-8", "utf8")
        return any(n.lower().replace("utf-8", "utf8") == want for n in names)

    @staticmethod
    def windows_path(path):
        """The Windows name of a Linux path (drive Z: is the Linux root)."""
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    # -- programs --------------------------------------------------------------

    def launch(self, exe, args=(), lang=None, debug="-all,+msgbox", cwd=None, env=None):
        """Starts `exe` under wine64. `lang` (e.g. "ja_JP.UTF-8") sets the
        locale and with it the ANSI code page; `debug` is WINEDEBUG."""
        exe = Path(exe).resolve()
        self._serial += 1
        stem = "%03d-%s" % (self._serial, exe.stem)
        out_path = self.logs / (stem + ".out")
        err_path = self.logs / (stem + ".err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            popen = subprocess.Popen([self.wine, str(exe)] + [str(a) for a in args],
                                     env=self.env(lang=lang, debug=debug, extra=env),
                                     cwd=str(cwd or exe.parent), stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=err)
        program = Program(self, popen, exe.name, out_path, err_path)
        self._programs.append(program)
        return program

    def start_exact(self, exe, command_line):
        """Starts `exe` with exactly `command_line` as its Windows command line
        (wine64 would quote the arguments its own way); "{exe}" in the line is
        replaced by the program's Windows path. The driver starts it, so it
        runs with the bench's default environment."""
        exe = Path(exe).resolve()
        line = command_line.replace("{exe}", self.windows_path(exe))
        pid = int(self._fields("start", self.windows_path(exe), line)["pid"])
        program = StartedProgram(self, pid, exe.name)
        self._programs.append(program)
        return program

    def run(self, exe, args=(), timeout=30, **kwargs):
        """Runs a program that needs no answers; returns (exit code, Program)."""
        program = self.launch(exe, args, **kwargs)
        return program.wait(timeout), program

    def x_key(self, key):
        """Types `key` (an xdotool key name such as Return or Escape) on the X
        display, as a person at the keyboard would. When a key press closes a
        window Wine never sees that key released and ignores the same key on
        the next window, so the key-up is always sent after it."""
        env = dict(os.environ, DISPLAY=self.display)
        for action in ("key", "keyup"):
            subprocess.run(["xdotool", action, key], env=env, timeout=scaled(10),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answer_box_by_keyboard(self, key, exe=None, timeout=10):
        """Answers the first message box with a real key press (see x_key),
        repeated until the box has closed; returns the box as it was read."""
        box = self.wait_box(exe=exe, timeout=timeout)
        deadline = time.monotonic() + scaled(timeout)
        while time.monotonic() < deadline:
            self.x_key(key)
            try:
                self.wait_gone(box.hwnd, timeout=1)
                return box
            except BenchError:
                continue
        raise BenchError("the box did not close on the key %s" % key)

    def screenshot(self, path):
        """A PNG of the whole Xvfb screen (ImageMagick's import)."""
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True, timeout=scaled(30), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    # -- the driver ------------------------------------------------------------

    def _start_driver(self):
        driver = self.wine_dir / "driver.exe"
        if not driver.exists():
            raise BenchError("%s is missing; build the win64 preset first" % driver)
        self._driver_pending = b""
        with open(self.logs / "driver.err", "ab") as log:
            self._driver = subprocess.Popen([self.wine, str(driver), "serve"], env=self.env(),
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)

    def _end_driver(self, politely=True):
        if self._driver is None:
            return
        try:
            if politely:
                self._driver.stdin.write(b"quit\n")
                self._driver.stdin.flush()
                self._driver.wait(timeout=scaled(5))
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self._driver.poll() is None:
            self._driver.kill()
            self._driver.wait()
        for pipe in (self._driver.stdin, self._driver.stdout):
            try:
                pipe.close()
            except OSError:
                pass
        self._driver = None

    def driver(self, *words, timeout=None, exe=None, pid=None, hwnd=None):
        """Runs one driver verb; returns its fields as a list of (key, value)
        pairs. Raises BenchError with the driver's reason when it fails.
        `timeout` is in seconds before scaling (see TIME_FACTOR)."""
        timeout = scaled(timeout)
        line = [escape_word(str(w)) for w in words]
        if exe:
            line += ["--exe", escape_word(exe)]
        if pid:
            line += ["--pid", str(pid)]
        if hwnd:
            line += ["--hwnd", hwnd]
        if timeout is not None:
            line += ["--timeout", str(timeout)]
        if self._driver is None:  # ended after a hang: the next verb gets a new one
            self._start_driver()
        self._driver.stdin.write((" ".join(line) + "\n").encode("ascii"))
        self._driver.stdin.flush()
        deadline = time.monotonic() + (timeout or scaled(DRIVER_DEFAULT_TIMEOUT)) + scaled(DRIVER_TIMEOUT_MARGIN)
        fields = []
        while True:
            text = self._driver_line(deadline)
            if text == "ok":
                return fields
            if text.startswith("error"):
                raise BenchError("driver %s: %s" % (words[0], unescape(text[6:])))
            key, _, value = text.partition(" ")
            fields.append((key, value))

    def _driver_line(self, deadline):
        """One line of the driver's answer; a driver that stops answering is
        ended, so a test fails instead of hanging."""
        fd = self._driver.stdout.fileno()
        while b"\n" not in self._driver_pending:
            remaining = deadline - time.monotonic()
            ready = select.select([fd], [], [], max(remaining, 0))[0] if remaining > 0 else []
            if not ready:
                self._end_driver(politely=False)
                raise BenchError("the driver stopped answering")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise BenchError("the driver ended")
            self._driver_pending += chunk
        raw, _, self._driver_pending = self._driver_pending.partition(b"\n")
        return raw.decode("ascii").rstrip("\r")

    def _fields(self, *words, **kwargs):
        return dict(self.driver(*words, **kwargs))

    def wait_box(self, exe=None, timeout=10, pid=None):
        """The first visible message box (of the program `exe`, or of the
        Windows process `pid`), read in full."""
        return MessageBox(self._fields("wait-box", exe=exe, pid=pid, timeout=timeout))

    def press_box(self, answer, exe=None, timeout=10, box=None, pid=None):
        """Presses the box's button `answer` (IDOK, IDYES, ... or its number) and
        waits until the box has closed."""
        name = ANSWER_NAMES.get(answer, answer)
        self.driver("press-box", name, exe=exe, pid=pid, timeout=timeout, hwnd=box.hwnd if box else None)

    def wait_window(self, title_part, exe=None, timeout=10):
        """A visible window (not a message box) whose title holds `title_part`;
        returns (hwnd, title)."""
        f = self._fields("wait-window", title_part, exe=exe, timeout=timeout)
        return f["hwnd"], unescape(f["title"])

    def wait_gone(self, hwnd, timeout=10):
        self.driver("wait-gone", hwnd=hwnd, timeout=timeout)

    def read_title(self, exe=None, hwnd=None, timeout=10):
        return unescape(self._fields("read-title", exe=exe, hwnd=hwnd, timeout=timeout)["text"])

    def read_control(self, control_id, exe=None, hwnd=None):
        return unescape(self._fields("read-control", control_id, exe=exe, hwnd=hwnd)["text"])

    def control_state(self, control_id, exe=None, hwnd=None):
        """{'exists', 'visible', 'enabled', 'checked', 'class', 'style'}."""
        f = self._fields("control-state", control_id, exe=exe, hwnd=hwnd)
        if f["exists"] == "0":
            return {"exists": False}
        return {"exists": True, "visible": f["visible"] == "1", "enabled": f["enabled"] == "1",
                "checked": int(f["checked"]), "class": unescape(f["class"]), "style": int(f["style"], 16)}

    def send(self, control_id, message, wparam=0, lparam=0, exe=None, hwnd=None):
        """Sends a message with number arguments to a control (id 0: the window
        itself) and returns the result, e.g. METER_GETPOS or DM_GETDEFID."""
        return int(self._fields("send", control_id, message, wparam, lparam, exe=exe, hwnd=hwnd)["result"])

    def rect(self, control_id=0, exe=None, hwnd=None):
        """(left, top, right, bottom) on the screen of a control or (id 0) the window."""
        return tuple(int(v) for v in self._fields("rect", control_id, exe=exe, hwnd=hwnd)["rect"].split())

    def focus(self, exe=None, hwnd=None):
        """The id of the control that has the keyboard focus (0: the window)."""
        return int(self._fields("focus", exe=exe, hwnd=hwnd)["id"])

    def click(self, control_id, exe=None, hwnd=None):
        """Clicks a visible, enabled button (BM_CLICK, posted)."""
        self.driver("click", control_id, exe=exe, hwnd=hwnd)

    def command(self, control_id, exe=None, hwnd=None):
        """Posts WM_COMMAND with the id, as the dialog manager does for Enter (1)
        and Escape (2)."""
        self.driver("command", control_id, exe=exe, hwnd=hwnd)

    def set_text(self, control_id, text, exe=None, hwnd=None):
        self.driver("set-text", control_id, text, exe=exe, hwnd=hwnd)

    def key(self, vk, control_id=0, exe=None, hwnd=None):
        """Posts a key press (down and up) to a control, or to the focused one."""
        self.driver("key", vk, control_id, exe=exe, hwnd=hwnd)

    def list_windows(self, exe=None):
        windows = []
        for key, value in self.driver("list-windows", exe=exe):
            if key != "window":
                continue
            hwnd, _, rest = value.partition(" ")
            info = {"hwnd": hwnd}
            head, _, title = rest.partition(" title=")
            for item in head.split(" "):
                k, _, v = item.partition("=")
                info[k] = unescape(v)
            info["title"] = unescape(title)
            windows.append(info)
        return windows


def wait_until(predicate, timeout=10, interval=0.05):
    """Polls `predicate` until it returns a true value, which is returned; the
    driver's clicks and keys are posted, so their effects arrive a little later."""
    deadline = time.monotonic() + scaled(timeout)
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


_shared = None


def shared_bench():
    """The one bench of this test run, started on first use; the runner stops it."""
    global _shared
    if _shared is None:
        _shared = Bench().start()
    return _shared


def stop_shared_bench():
    global _shared
    if _shared is not None:
        _shared.stop()
        _shared = None


def _find_tool(name, fallbacks):
    found = shutil.which(name)
    if found:
        return found
    for path in fallbacks:
        if os.access(path, os.X_OK):
            return path
    raise BenchError("%s is not installed (package wine64)" % name)


PE_MACHINES = {0x014C: "i686 (PE32)", 0x8664: "x86_64 (PE32+)"}


def pe_machine(path):
    """The machine field of a Windows program's PE header."""
    data = Path(path).read_bytes()
    if data[:2] != b"MZ" or len(data) < 64:
        raise BenchError("%s is not a Windows program" % path)
    at = struct.unpack_from("<I", data, 60)[0]
    if data[at:at + 4] != b"PE\0\0":
        raise BenchError("%s has no PE header" % path)
    return struct.unpack_from("<H", data, at + 4)[0]


def build_machine(folder):
    """The one architecture of the stub, the driver and the fixtures in a
    build folder; a folder that is incomplete or mixes two is refused."""
    folder = Path(folder)
    programs = [folder / "platform" / "win32" / "tolvar-stub.exe", folder / "wine" / "driver.exe"]
    programs += sorted(p for p in (folder / "wine").glob("*") if p.suffix in (".exe", ".dll"))
    machines = {}
    for program in programs:
        if not program.exists():
            raise BenchError("%s is missing; build the preset of %s first" % (program, folder))
        machines.setdefault(pe_machine(program), []).append(program.name)
    if len(machines) != 1:
        raise BenchError("%s mixes architectures: %s" % (folder, "; ".join(
            "%s: %s" % (PE_MACHINES.get(m, hex(m)), " ".join(sorted(set(n)))) for m, n in machines.items())))
    machine = next(iter(machines))
    return PE_MACHINES.get(machine, hex(machine))


def wine_available():
    """Whether this machine can run the bench at all."""
    try:
        _find_tool("wine64", ["/usr/lib/wine/wine64"])
    except BenchError:
        return False
    return shutil.which("Xvfb") is not None
