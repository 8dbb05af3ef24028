// The process entry of the stub. The program links no C runtime, so this is
// the first code that runs: it narrows where the system looks for libraries,
// finds the command-line tail and hands the process to the session driver.
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "startup/session_main.h"

// Libraries are looked up in the system folder only, never in the program's
// own folder or the current directory, where a downloaded file may sit next to
// a planted library. The call is new with later systems, so it is looked up by
// name; without it, removing the current directory from the search is the
// best the system offers, and on the oldest systems neither exists.
static void restrictLibrarySearch() {
    using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesProc>(kernelEntry("SetDefaultDllDirectories"));
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    using SetDllDirectoryProc = BOOL(WINAPI*)(LPCSTR);
    auto setDirectory = reinterpret_cast<SetDllDirectoryProc>(kernelEntry("SetDllDirectoryA"));
    if (setDirectory) setDirectory("");
}

// Named by the linker's -e option. The system enters with a stack that is only
// 4-byte aligned on i686, so the entry realigns it for the code it calls.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void stubEntry() {
    restrictLibrarySearch();
    char* tail = commandTail(commandLineText());
    int32_t exitCode = sessionMain(GetModuleHandleA(nullptr), tail);
    ExitProcess(UINT(exitCode));
}
