// Test driver of the Wine bench: runs under wine64 beside the program under
// test, finds that program's windows and reads and works them the way a person
// would (texts, states, button presses, keys), so end-to-end tests see the real
// dialogs instead of guessing from pixels or traces.
//
// Two ways to talk to it:
//   driver.exe VERB [ARGS] [--pid N] [--exe NAME] [--timeout S] [--hwnd H]
//       runs one verb; arguments are taken literally.
//   driver.exe serve
//       reads one verb per line from stdin, so a test run pays Wine's process
//       start-up once. Words are separated by spaces; inside a word "\s" is a
//       space, "\n" a line break, "\t" a tab, "\\" a backslash and "\uXXXX" a
//       UTF-16 unit.
// Every answer is a few lines "key value" and then a last line "ok" or
// "error <reason>". Texts are written in the same escaped form, so non-ASCII
// and line breaks survive the pipe whatever the code page.
//
// A message box is a top-level dialog (class "#32770") holding the static
// text control 0xFFFF; its buttons are the controls IDOK..IDCONTINUE that are
// visible.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int MSGBOX_TEXT_ID = 0xFFFF;
constexpr int MSGBOX_ICON_ID = 0x0440; // stc1 in the system's box template
constexpr DWORD POLL_MS = 20;
// How long another program's window may take to answer a message: 5 s, times
// the bench's TOLVAR_WINE_TIME_FACTOR (Wine passes the environment on) on
// slow hosts such as an emulated machine, where a busy program can also look
// hung to Wine for a while, so a hung target is waited for like any other.
UINT crossProcessTimeoutMs() {
    static UINT ms = 0;
    if (ms == 0) {
        const wchar_t* factor = _wgetenv(L"TOLVAR_WINE_TIME_FACTOR");
        double scale = factor ? _wtof(factor) : 1.0;
        ms = static_cast<UINT>(5000.0 * (scale >= 1.0 ? scale : 1.0));
    }
    return ms;
}

struct ButtonName {
    int id;
    const wchar_t* name;
};

constexpr ButtonName BUTTONS[] = {
    {IDOK, L"IDOK"},       {IDCANCEL, L"IDCANCEL"},     {IDABORT, L"IDABORT"},
    {IDRETRY, L"IDRETRY"}, {IDIGNORE, L"IDIGNORE"},     {IDYES, L"IDYES"},
    {IDNO, L"IDNO"},       {IDTRYAGAIN, L"IDTRYAGAIN"}, {IDCONTINUE, L"IDCONTINUE"},
};

const wchar_t* buttonName(int id)
{
    for (const ButtonName& b : BUTTONS)
        if (b.id == id)
            return b.name;
    return nullptr;
}

int buttonId(const std::wstring& name)
{
    for (const ButtonName& b : BUTTONS)
        if (name == b.name)
            return b.id;
    return 0;
}

// ---------------------------------------------------------------------------
// Output: escaped lines, "ok" or "error".

std::wstring escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\')
            out += L"\\\\";
        else if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\t')
            out += L"\\t";
        else if (c >= 0x20 && c < 0x7F)
            out += c;
        else {
            wchar_t code[8];
            swprintf(code, 8, L"\\u%04x", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

std::wstring unescape(const std::wstring& word)
{
    std::wstring out;
    for (size_t i = 0; i < word.size(); ++i) {
        wchar_t c = word[i];
        if (c != L'\\' || i + 1 == word.size()) {
            out += c;
            continue;
        }
        wchar_t k = word[++i];
        if (k == L'n')
            out += L'\n';
        else if (k == L'r')
            out += L'\r';
        else if (k == L't')
            out += L'\t';
        else if (k == L's')
            out += L' ';
        else if (k == L'u' && i + 4 < word.size()) {
            out += static_cast<wchar_t>(wcstoul(word.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else
            out += k;
    }
    return out;
}

// Everything written is ASCII after escaping.
void emit(const std::wstring& line)
{
    std::string bytes;
    for (wchar_t c : line)
        bytes += static_cast<char>(c < 0x80 ? c : '?');
    bytes += '\n';
    fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void emitField(const wchar_t* key, const std::wstring& value)
{
    emit(std::wstring(key) + L" " + value);
}

std::wstring hexHandle(HWND hwnd)
{
    wchar_t text[32];
    swprintf(text, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
    return text;
}

// A verb that cannot be done says why; the reason ends the answer.
struct Failure {
    std::wstring reason;
};

// ---------------------------------------------------------------------------
// Finding the program's windows.

struct Target {
    DWORD pid = 0;           // Windows process id; 0: any
    std::wstring exe;        // file name of the process image; empty: any
    HWND hwnd = nullptr;     // one window chosen by the test; null: search
    DWORD timeoutMs = 10000; // for the waiting verbs
};

std::wstring imageName(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return L"";
    wchar_t path[MAX_PATH + 1];
    DWORD size = MAX_PATH;
    std::wstring name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        name = path;
        size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos)
            name = name.substr(slash + 1);
    }
    CloseHandle(process);
    return name;
}

bool belongsToTarget(HWND hwnd, const Target& target)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId())
        return false;
    if (target.pid && pid != target.pid)
        return false;
    if (!target.exe.empty() && _wcsicmp(imageName(pid).c_str(), target.exe.c_str()) != 0)
        return false;
    return true;
}

BOOL CALLBACK collectWindow(HWND hwnd, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::wstring className(HWND hwnd)
{
    wchar_t name[256];
    int length = GetClassNameW(hwnd, name, 256);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// WM_GETTEXT of another process, full length; a busy program does not hang us.
std::wstring windowText(HWND hwnd)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, crossProcessTimeoutMs(), &length))
        throw Failure{L"no answer to WM_GETTEXTLENGTH"};
    std::vector<wchar_t> buffer(length + 2);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_NORMAL, crossProcessTimeoutMs(), &copied))
        throw Failure{L"no answer to WM_GETTEXT"};
    return std::wstring(buffer.data(), copied);
}

bool isMessageBox(HWND hwnd)
{
    return className(hwnd) == L"#32770" && GetDlgItem(hwnd, MSGBOX_TEXT_ID) != nullptr;
}

template <typename Accept>
HWND waitFor(const Target& target, Accept accept, const wchar_t* what)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (target.hwnd) {
            if (IsWindow(target.hwnd) && accept(target.hwnd))
                return target.hwnd;
        } else {
            for (HWND hwnd : topLevelWindows())
                if (IsWindowVisible(hwnd) && belongsToTarget(hwnd, target) && accept(hwnd))
                    return hwnd;
        }
        if (GetTickCount() - start >= target.timeoutMs)
            throw Failure{std::wstring(L"timeout waiting for ") + what};
        Sleep(POLL_MS);
    }
}

HWND waitForBox(const Target& target)
{
    return waitFor(target, isMessageBox, L"a message box");
}

// The window that holds control `id`: the chosen one, else the first visible
// window of the program that has it, dialogs before message boxes.
HWND windowWithControl(const Target& target, int id)
{
    if (target.hwnd) {
        if (!IsWindow(target.hwnd))
            throw Failure{L"the window is gone"};
        return target.hwnd;
    }
    HWND box = nullptr;
    for (HWND hwnd : topLevelWindows()) {
        if (!IsWindowVisible(hwnd) || !belongsToTarget(hwnd, target) || !GetDlgItem(hwnd, id))
            continue;
        if (!isMessageBox(hwnd))
            return hwnd;
        if (!box)
            box = hwnd;
    }
    if (box)
        return box;
    throw Failure{L"no window with control " + std::to_wstring(id)};
}

HWND control(HWND window, int id)
{
    HWND item = GetDlgItem(window, id);
    if (!item)
        throw Failure{L"no control " + std::to_wstring(id)};
    return item;
}

void waitGone(HWND hwnd, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
        if (GetTickCount() - start >= timeoutMs)
            throw Failure{L"timeout waiting for the window to close"};
        Sleep(POLL_MS);
    }
}

// ---------------------------------------------------------------------------
// Message boxes.

// The icon a box shows, told by the colour that dominates the icon control on
// the screen: red for MB_ICONERROR, yellow for MB_ICONEXCLAMATION, blue for the
// question and information icons (the two differ only in the glyph). A box
// that has just appeared may not be painted yet, so the control is repainted
// first and read again for a while until its colour is clear.
std::wstring iconColour(HWND icon)
{
    RedrawWindow(icon, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT rect;
    GetWindowRect(icon, &rect);
    HDC screen = GetDC(nullptr);
    long red = 0, yellow = 0, blue = 0;
    for (LONG y = rect.top; y < rect.bottom; y += 2) {
        for (LONG x = rect.left; x < rect.right; x += 2) {
            COLORREF c = GetPixel(screen, x, y);
            if (c == CLR_INVALID)
                continue;
            int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            if (r > 150 && g < 100 && b < 100)
                ++red;
            else if (r > 150 && g > 150 && b < 100)
                ++yellow;
            else if (b > 150 && r < 120)
                ++blue;
        }
    }
    ReleaseDC(nullptr, screen);
    if (red > yellow && red > blue)
        return L"error";
    if (yellow > red && yellow > blue)
        return L"warning";
    if (blue > red && blue > yellow)
        return L"question-or-information";
    return L"unknown";
}

constexpr int ICON_READ_TRIES = 25;

std::wstring iconKind(HWND box)
{
    HWND icon = GetDlgItem(box, MSGBOX_ICON_ID);
    DWORD_PTR handle = 0;
    if (!icon || !IsWindowVisible(icon) ||
        !SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_NORMAL, crossProcessTimeoutMs(), &handle) || !handle)
        return L"none";
    std::wstring kind = iconColour(icon);
    for (int i = 1; i < ICON_READ_TRIES && kind == L"unknown"; ++i) {
        Sleep(POLL_MS);
        kind = iconColour(icon);
    }
    return kind;
}

HWND focusOf(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus)
        return info.hwndFocus;
    return window;
}

// The button that Enter would press: the box gives its default button the
// default push-button style (and the focus) rather than answering DM_GETDEFID.
std::wstring defaultButton(HWND box)
{
    for (const ButtonName& b : BUTTONS) {
        HWND button = GetDlgItem(box, b.id);
        if (button && IsWindowVisible(button) &&
            (static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return b.name;
    }
    HWND focus = focusOf(box);
    if (GetParent(focus) == box) {
        const wchar_t* name = buttonName(GetDlgCtrlID(focus));
        if (name)
            return name;
    }
    return L"none";
}

void describeBox(HWND box)
{
    emitField(L"hwnd", hexHandle(box));
    emitField(L"caption", escape(windowText(box)));
    emitField(L"text", escape(windowText(control(box, MSGBOX_TEXT_ID))));
    // In screen order, left to right, as a person reads them.
    std::vector<std::pair<LONG, int>> shown;
    for (const ButtonName& b : BUTTONS) {
        HWND button = GetDlgItem(box, b.id);
        if (button && IsWindowVisible(button)) {
            RECT rect;
            GetWindowRect(button, &rect);
            shown.emplace_back(rect.left, b.id);
        }
    }
    std::sort(shown.begin(), shown.end());
    std::wstring names;
    for (const auto& s : shown)
        names += (names.empty() ? L"" : L" ") + std::wstring(buttonName(s.second));
    emitField(L"buttons", names);
    emitField(L"default", defaultButton(box));
    emitField(L"icon", iconKind(box));
}

// BM_CLICK is posted, not sent: the click may start long work in the program
// (the Unzip command runs a whole extraction inside its handler).
void clickButton(HWND button)
{
    if (!IsWindowVisible(button))
        throw Failure{L"the control is hidden"};
    if (!IsWindowEnabled(button))
        throw Failure{L"the control is disabled"};
    PostMessageW(button, BM_CLICK, 0, 0);
}

void pressBox(const Target& target, const std::wstring& answer)
{
    int id = buttonId(answer);
    if (!id)
        throw Failure{L"unknown answer " + answer};
    HWND box = waitForBox(target);
    HWND button = GetDlgItem(box, id);
    if (!button || !IsWindowVisible(button))
        throw Failure{L"the box has no button " + answer};
    clickButton(button);
    waitGone(box, target.timeoutMs);
    emitField(L"pressed", answer);
}

// ---------------------------------------------------------------------------
// Dialog controls.

void controlState(const Target& target, int id)
{
    HWND window = windowWithControl(target, id);
    HWND item = GetDlgItem(window, id);
    if (!item) {
        emitField(L"exists", L"0");
        return;
    }
    emitField(L"exists", L"1");
    emitField(L"visible", IsWindowVisible(item) ? L"1" : L"0");
    emitField(L"enabled", IsWindowEnabled(item) ? L"1" : L"0");
    DWORD_PTR check = 0;
    SendMessageTimeoutW(item, BM_GETCHECK, 0, 0, SMTO_NORMAL, crossProcessTimeoutMs(), &check);
    emitField(L"checked", std::to_wstring(check));
    emitField(L"class", escape(className(item)));
    wchar_t style[16];
    swprintf(style, 16, L"0x%08lx", static_cast<unsigned long>(GetWindowLongW(item, GWL_STYLE)));
    emitField(L"style", style);
}

// The window itself for id 0, else its control `id`.
HWND windowOrControl(const Target& target, int id)
{
    if (id)
        return control(windowWithControl(target, id), id);
    if (target.hwnd)
        return target.hwnd;
    return waitFor(target, [](HWND h) { return !isMessageBox(h); }, L"a window");
}

// The key goes through the program's own message loop, so the dialog manager
// treats it as typed (Enter presses the default button, Escape cancels).
void pressKey(const Target& target, UINT vk, int id)
{
    HWND window = id ? windowWithControl(target, id) : waitFor(target, [](HWND) { return true; }, L"a window");
    HWND to = id ? control(window, id) : focusOf(window);
    // Repeat count 1 and the scan code; the key-up also sets the previous-state
    // and transition bits (30 and 31).
    ULONG_PTR scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    ULONG_PTR down = 1 | (scan << 16);
    ULONG_PTR up = down | 0xC0000000u;
    PostMessageW(to, WM_KEYDOWN, vk, static_cast<LPARAM>(down));
    PostMessageW(to, WM_KEYUP, vk, static_cast<LPARAM>(up));
}

void listWindows(const Target& target)
{
    for (HWND hwnd : topLevelWindows()) {
        if (!belongsToTarget(hwnd, target))
            continue;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        wchar_t title[512] = L"";
        GetWindowTextW(hwnd, title, 512);
        emit(L"window " + hexHandle(hwnd) + L" pid=" + std::to_wstring(pid) + L" exe=" + escape(imageName(pid)) +
             L" visible=" + (IsWindowVisible(hwnd) ? L"1" : L"0") + L" class=" + escape(className(hwnd)) +
             L" title=" + escape(title));
    }
}

// ---------------------------------------------------------------------------
// Drives.
//
// Wine's mount manager reads a drive's label (the file .windows-label at the
// root of the folder the letter maps to) once, when it learns of the drive, and
// knows only the drives that existed when it started. Defining the drive
// through the manager's own request makes it (re)read the label at once, which
// is how a test swaps disks while the program under test keeps running.

struct MountManagerUnixDrive { // Wine's struct mountmgr_unix_drive
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};

constexpr DWORD MOUNTMGR_CONTROL_TYPE = 'm';
constexpr DWORD IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE =
    CTL_CODE(MOUNTMGR_CONTROL_TYPE, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

void defineDrive(const std::wstring& letter, const std::wstring& unixFolder)
{
    if (letter.empty() || !iswalpha(letter[0]))
        throw Failure{L"not a drive letter: " + letter};
    int length = WideCharToMultiByte(CP_UTF8, 0, unixFolder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> request(sizeof(MountManagerUnixDrive) + static_cast<size_t>(length));
    auto* drive = reinterpret_cast<MountManagerUnixDrive*>(request.data());
    drive->size = static_cast<ULONG>(request.size());
    drive->type = DRIVE_FIXED;
    drive->letter = static_cast<WCHAR>(towlower(letter[0]));
    drive->mountPointOffset = static_cast<USHORT>(sizeof(MountManagerUnixDrive));
    WideCharToMultiByte(CP_UTF8, 0, unixFolder.c_str(), -1, request.data() + sizeof(MountManagerUnixDrive), length,
                        nullptr, nullptr);
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE)
        throw Failure{L"cannot open the mount manager, error " + std::to_wstring(GetLastError())};
    DWORD returned = 0;
    BOOL done = DeviceIoControl(manager, IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE, request.data(),
                                static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr);
    DWORD error = GetLastError();
    CloseHandle(manager);
    if (!done)
        throw Failure{L"the mount manager refused the drive, error " + std::to_wstring(error)};
}

// ---------------------------------------------------------------------------
// Programs started with an exact command line.
//
// wine64 builds a program's command line from its Linux arguments, quoting as
// it sees fit; tests of the command-line split need the line byte for byte.
// The driver starts such a program itself (CreateProcess with the file named
// apart from the line) and keeps its handle until asked for the exit code.
// The program's standard handles are NUL: it must not write into the
// driver's answers.

struct Started {
    DWORD pid;
    HANDLE process;
};

std::vector<Started> started;

void startProgram(const std::wstring& exe, const std::wstring& commandLine)
{
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    BOOL done = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    DWORD error = GetLastError();
    CloseHandle(nul);
    if (!done)
        throw Failure{L"cannot start the program, error " + std::to_wstring(error)};
    CloseHandle(info.hThread);
    started.push_back({info.dwProcessId, info.hProcess});
    emitField(L"pid", std::to_wstring(info.dwProcessId));
}

void waitProgram(DWORD pid, DWORD timeoutMs, bool kill)
{
    for (size_t i = 0; i < started.size(); ++i) {
        if (started[i].pid != pid)
            continue;
        if (kill)
            TerminateProcess(started[i].process, 1);
        if (WaitForSingleObject(started[i].process, kill ? INFINITE : timeoutMs) != WAIT_OBJECT_0)
            throw Failure{L"timeout waiting for the program to end"};
        DWORD code = 0;
        GetExitCodeProcess(started[i].process, &code);
        CloseHandle(started[i].process);
        started.erase(started.begin() + static_cast<std::ptrdiff_t>(i));
        emitField(L"exit", std::to_wstring(code));
        return;
    }
    throw Failure{L"no program with id " + std::to_wstring(pid) + L" was started here"};
}

// ---------------------------------------------------------------------------
// Verbs.

int number(const std::wstring& word)
{
    wchar_t* end = nullptr;
    long value = wcstol(word.c_str(), &end, 0);
    if (word.empty() || *end)
        throw Failure{L"not a number: " + word};
    return static_cast<int>(value);
}

// Splits the options off the words; what remains are the verb's arguments.
std::vector<std::wstring> takeOptions(const std::vector<std::wstring>& words, Target& target)
{
    std::vector<std::wstring> rest;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::wstring& w = words[i];
        bool hasValue = i + 1 < words.size();
        if (w == L"--pid" && hasValue)
            target.pid = static_cast<DWORD>(number(words[++i]));
        else if (w == L"--exe" && hasValue)
            target.exe = words[++i];
        else if (w == L"--timeout" && hasValue)
            target.timeoutMs = static_cast<DWORD>(_wtof(words[++i].c_str()) * 1000.0);
        else if (w == L"--hwnd" && hasValue)
            target.hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(words[++i].c_str(), nullptr, 0)));
        else
            rest.push_back(w);
    }
    return rest;
}

void needArguments(const std::vector<std::wstring>& args, size_t count)
{
    if (args.size() < count + 1)
        throw Failure{L"missing arguments for " + args[0]};
}

void runVerb(const std::vector<std::wstring>& words)
{
    Target target;
    std::vector<std::wstring> args = takeOptions(words, target);
    if (args.empty())
        throw Failure{L"no verb"};
    const std::wstring& verb = args[0];
    if (verb == L"wait-box") {
        describeBox(waitForBox(target));
    } else if (verb == L"press-box") {
        needArguments(args, 1);
        pressBox(target, args[1]);
    } else if (verb == L"wait-window") {
        needArguments(args, 1);
        std::wstring part = args[1];
        HWND hwnd = waitFor(
            target, [&part](HWND h) { return !isMessageBox(h) && windowText(h).find(part) != std::wstring::npos; },
            L"the window");
        emitField(L"hwnd", hexHandle(hwnd));
        emitField(L"title", escape(windowText(hwnd)));
        emitField(L"class", escape(className(hwnd)));
    } else if (verb == L"wait-gone") {
        if (!target.hwnd)
            throw Failure{L"wait-gone needs --hwnd"};
        waitGone(target.hwnd, target.timeoutMs);
    } else if (verb == L"read-title") {
        HWND hwnd = target.hwnd ? target.hwnd : waitFor(target, [](HWND h) { return !isMessageBox(h); }, L"a window");
        emitField(L"text", escape(windowText(hwnd)));
    } else if (verb == L"read-control") {
        needArguments(args, 1);
        int id = number(args[1]);
        emitField(L"text", escape(windowText(control(windowWithControl(target, id), id))));
    } else if (verb == L"control-state") {
        needArguments(args, 1);
        controlState(target, number(args[1]));
    } else if (verb == L"click") {
        needArguments(args, 1);
        int id = number(args[1]);
        clickButton(control(windowWithControl(target, id), id));
    } else if (verb == L"command") {
        // What the dialog manager sends for Enter (1) and Escape (2).
        needArguments(args, 1);
        int id = number(args[1]);
        HWND window = windowWithControl(target, id);
        PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
    } else if (verb == L"set-text") {
        needArguments(args, 2);
        int id = number(args[1]);
        HWND item = control(windowWithControl(target, id), id);
        DWORD_PTR done = 0;
        if (!SendMessageTimeoutW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()), SMTO_NORMAL,
                                 crossProcessTimeoutMs(), &done))
            throw Failure{L"no answer to WM_SETTEXT"};
    } else if (verb == L"key") {
        needArguments(args, 1);
        pressKey(target, static_cast<UINT>(number(args[1])), args.size() > 2 ? number(args[2]) : 0);
    } else if (verb == L"define-drive") {
        needArguments(args, 2);
        defineDrive(args[1], args[2]);
    } else if (verb == L"send") {
        // A message with number arguments (meter position, edit limit, default
        // button...); the answer is the result.
        needArguments(args, 2);
        HWND to = windowOrControl(target, number(args[1]));
        WPARAM wParam = args.size() > 3 ? static_cast<WPARAM>(number(args[3])) : 0;
        LPARAM lParam = args.size() > 4 ? static_cast<LPARAM>(number(args[4])) : 0;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(to, static_cast<UINT>(number(args[2])), wParam, lParam, SMTO_NORMAL,
                                 crossProcessTimeoutMs(), &result))
            throw Failure{L"no answer to the message"};
        emitField(L"result", std::to_wstring(static_cast<long long>(static_cast<LONG_PTR>(result))));
    } else if (verb == L"rect") {
        // Screen coordinates: left top right bottom.
        needArguments(args, 1);
        RECT rect;
        GetWindowRect(windowOrControl(target, number(args[1])), &rect);
        emitField(L"rect", std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
                               std::to_wstring(rect.right) + L" " + std::to_wstring(rect.bottom));
    } else if (verb == L"focus") {
        HWND window = windowOrControl(target, 0);
        HWND focus = focusOf(window);
        emitField(L"id", focus == window ? L"0" : std::to_wstring(GetDlgCtrlID(focus)));
        emitField(L"class", escape(className(focus)));
    } else if (verb == L"start") {
        needArguments(args, 2);
        startProgram(args[1], args[2]);
    } else if (verb == L"wait-exit" || verb == L"kill") {
        needArguments(args, 1);
        waitProgram(static_cast<DWORD>(number(args[1])), target.timeoutMs, verb == L"kill");
    } else if (verb == L"list-windows") {
        listWindows(target);
    } else {
        throw Failure{L"unknown verb " + verb};
    }
}

bool answer(const std::vector<std::wstring>& words)
{
    bool done = true;
    try {
        runVerb(words);
        emit(L"ok");
    } catch (const Failure& failure) {
        emit(L"error " + escape(failure.reason));
        done = false;
    }
    fflush(stdout);
    return done;
}

std::vector<std::wstring> splitLine(const std::string& line)
{
    std::vector<std::wstring> words;
    std::wstring word;
    for (char c : line) {
        if (c == ' ' || c == '\r') {
            if (!word.empty())
                words.push_back(unescape(word));
            word.clear();
        } else {
            word += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
    }
    if (!word.empty())
        words.push_back(unescape(word));
    return words;
}

int serve()
{
    std::string line;
    int c;
    while ((c = fgetc(stdin)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::wstring> words = splitLine(line);
        line.clear();
        if (words.empty())
            continue;
        if (words[0] == L"quit")
            break;
        answer(words);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"serve")
        return serve();
    std::vector<std::wstring> words(argv + 1, argv + argc);
    return answer(words) ? 0 : 1;
}
