#include "ui/archive_manager.h"

#include "ui/manager_command.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"

constexpr uint32_t COMMAND_CAPACITY = PATH_CAPACITY + 8;
constexpr uint32_t REGISTERED_CAPACITY = PATH_CAPACITY;
static_assert(REGISTERED_CAPACITY > PATH_CHARACTERS + 1, "the size the registry gives indexes the buffer");
constexpr const char MANAGER_COMMAND_KEY[] = "tolvar\\shell\\open\\command";

static void showManagerNotFound() { messageBox(catalogText(CATALOG_MANAGER_NOT_FOUND), MB_OK); }

bool runArchiveManager(const SettingsRecord& settings) {
    if (GetKeyState(VK_SHIFT) < 0) {
        showManagerNotFound();
        return false;
    }
    char registered[REGISTERED_CAPACITY];
    LONG size = PATH_CHARACTERS + 1;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, MANAGER_COMMAND_KEY, registered, &size) != ERROR_SUCCESS) {
        showManagerNotFound();
        return false;
    }
    // A value stored without its terminator ends where its bytes end (size
    // is at most the room asked for, within the buffer).
    registered[size] = 0;
    registered[PATH_CHARACTERS] = 0;
    platformAnsiToText(registered, REGISTERED_CAPACITY);
    bool zipName = settings.spanned && !settings.spanPieceIsExe;
    char command[COMMAND_CAPACITY];
    char program[COMMAND_CAPACITY];
    if (!composeManagerCommand(registered, Session.sfxPath, zipName, command, sizeof command, program,
                               sizeof program))
        return false;
    PROCESS_INFORMATION process;
    if (!startProcess(program, command, nullptr, &process)) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
