#include "ui/archive_manager.h"

#include "base/bytes.h"
#include "container/catalog.h"
#include "container/sfx_config.h"
#include "platform/platform.h"
#include "startup/session.h"

constexpr uint32_t COMMAND_CAPACITY = 264;
constexpr uint32_t REGISTERED_CAPACITY = 261;
constexpr const char MANAGER_COMMAND_KEY[] = "tolvar\\shell\\open\\command";

bool composeManagerCommand(const char* registered, const char* ownPath, bool zipName, char* command,
                           uint32_t capacity, char* program, uint32_t programCapacity) {
    // The program part: a quoted path up to its closing quote, otherwise up to
    // the first space (or the whole value).
    uint32_t start = 0, end = 0, next = 0;
    if (registered[0] == '"') {
        start = 1;
        end = 1;
        while (registered[end] && registered[end] != '"') ++end;
        if (!registered[end]) return false;
        next = end + 1;
    } else {
        while (registered[end] && registered[end] != ' ') ++end;
        next = end;
    }
    uint32_t programLength = end - start;
    if (programLength == 0 || programLength + 1 > programCapacity) return false;
    copyBytes(program, registered + start, programLength);
    program[programLength] = 0;

    uint32_t ownLength = textLength(ownPath);
    // Program part as registered, a space, the quoted own path, the terminator.
    if (next + 1 + ownLength + 2 + 1 > capacity) return false;
    copyBytes(command, registered, next);
    command[next] = 0;
    FormatArg arg = argText(ownPath);
    char quoted[PATH_CAPACITY + 3];
    formatText(quoted, sizeof quoted, " \"%s\"", &arg, 1);
    appendText(command, quoted, capacity);
    if (zipName && ownLength >= 3) {
        // The three characters before the closing quote name the extension.
        uint32_t close = textLength(command) - 1;
        command[close - 3] = 'z';
        command[close - 2] = 'i';
        command[close - 1] = 'p';
    }
    return true;
}

static void showManagerNotFound() { platformMessageBox(catalogText(CATALOG_MANAGER_NOT_FOUND), MB_OK); }

bool runArchiveManager() {
    if (GetKeyState(VK_SHIFT) < 0) {
        showManagerNotFound();
        return false;
    }
    char registered[REGISTERED_CAPACITY] = {};
    LONG size = sizeof registered;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, MANAGER_COMMAND_KEY, registered, &size) != ERROR_SUCCESS) {
        showManagerNotFound();
        return false;
    }
    registered[REGISTERED_CAPACITY - 1] = 0;
    bool zipName = (SfxConfig.flags & SFX_FLAG_SPANNED) && !(SfxConfig.flags & SFX_FLAG_SPAN_EXE);
    char command[COMMAND_CAPACITY];
    char program[COMMAND_CAPACITY];
    if (!composeManagerCommand(registered, Session.sfxPath, zipName, command, sizeof command, program,
                               sizeof program))
        return false;
    // The program is named exactly: an unquoted path with spaces is never
    // tried piece by piece against other files.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
