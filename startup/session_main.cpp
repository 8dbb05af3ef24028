// The session driver: prepares the process-wide state, opens and checks the
// program's own file, refuses to run where it cannot, applies the command
// line, shows the intro box, runs the main dialog (or, in a quiet run, the
// extraction alone) and tears everything down. The session ends with one
// value, the exit code: the abort's code when an abort ends it early, else
// what the run or the dialog reported.
//
// The session's text buffers are fixed arrays in static storage (see
// runtime/session.h), so the small allocations that start-up would otherwise
// make cannot fail and need no release. The early ends of the session return
// at once and leave files and libraries to the end of the process; only the
// normal path runs the shutdown.
#include "startup/session_main.h"

#include "base/bytes.h"
#include "base/opaque.h"
#include "container/open_container.h"
#include "container/resource_block.h"
#include "container/stub_check.h"
#include "extract/archive_file.h"
#include "extract/extraction_run.h"
#include "format/sfx_config.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/command_line.h"
#include "startup/initial_folder.h"
#include "startup/run_program.h"

// ---- Start-up constants ----------------------------------------------------

// Missing disks and unreadable drives come back as failed calls, never as
// system dialogs.
constexpr uint32_t SESSION_ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// Only as a word of its own, so that a folder such as "C:\sys-info" after
// /auto is unpacked to rather than taken for the switch.
constexpr char INFO_SWITCH[] = "-info";

// ---- The process entry's split of the command line ------------------------

char* commandTail(char* commandLine) {
    if (commandLine[0] == 0) return commandLine;
    char terminator = commandLine[0] == '"' ? '"' : ' ';
    char* p = commandLine + 1;
    while (*p != 0 && *p != terminator) ++p;
    return *p == 0 ? p : p + 1;
}

// ---- Start-up helpers ------------------------------------------------------

// The length of a path's folder part with its last separator; 0 when it has none.
static uint32_t folderPartLength(const char* path) {
    uint32_t length = 0;
    for (const char* p = path; *p; p = nextCharacter(p))
        if (isSeparator(*p)) length = uint32_t(p - path) + 1;
    return length;
}

void longModuleName(char* path) {
    char longName[PATH_CAPACITY];
    if (!platformFindName(path, longName, PATH_CAPACITY)) return;
    uint32_t folderLength = folderPartLength(path);
    // A long form that would not fit leaves the path as the system gave it;
    // that name opens the same file.
    char saved = path[folderLength];
    path[folderLength] = 0;
    uint32_t units = platformTextUnits(path) + platformTextUnits(longName);
    path[folderLength] = saved;
    if (units > PATH_CHARACTERS || folderLength + textLength(longName) >= PATH_CAPACITY) return;
    copyText(path + folderLength, longName, PATH_CAPACITY - folderLength);
}

// Makes the program's folder the current directory, for the lifetime of the
// process: a configured Unzip-to folder "." means that folder. The program's
// path (path) is the one the session found: its long form names the same
// folder. Handed over, it is one address to relocate.
__attribute__((noinline)) static void enterProgramFolder(char* path) {
    uint32_t cut = folderPartLength(path);
    if (cut == 0) return;
    // The separator goes, but a program in a drive's root keeps its
    // backslash: "C:" alone would name the drive's current directory
    // instead of its root.
    if (--cut == 2 && path[1] == ':') ++cut;
    // Cut for the call, and whole again after it.
    char saved = path[cut];
    path[cut] = 0;
    platformSetCurrentFolder(path);
    path[cut] = saved;
}

// The intro box: a notice, or a question whose No or Cancel ends the program.
// A quiet run takes it as accepted. Returns false when the user declined.
static bool showIntro(const SettingsRecord& settings) {
    const HeaderTextRecord& header = settings.header;
    if (!header.introMessage[0]) return true;
    const char* caption = settings.ownCaption && header.caption[0] != 0 ? header.caption : TEXT_PRODUCT;
    uint32_t buttons = MB_OK;
    if (settings.introQuestion) buttons = settings.introOkCancel ? MB_OKCANCEL : MB_YESNO;
    int32_t answer = messageBoxCaption(header.introMessage, caption, buttons | MB_TASKMODAL);
    return settings.quiet || (answer != IDNO && answer != IDCANCEL);
}

// startSession's result when the session goes on to its run.
constexpr int32_t SESSION_GOES_ON = -1;

// The start of the session, under the armed abort frame, and the one place
// that builds the settings: from the configuration block's flags, the
// switches (read while the current folder is still the caller's, so that a
// log named relative to it is made there, and before anything can be shown,
// so that a quiet run shows nothing), the program's own file and its header
// text, and the rest of the command line; then the intro box and, in the
// temporary mode, the new folder. Returns SESSION_GOES_ON, or the exit code
// the session ends with here (after its box, if any).
ABORT_GUARDED static int32_t startSession(SettingsRecord& settings, char* tail) {
    decodeSettings(settings, SfxConfig.flags);
    if (settings.runProgram) settings.forwardedArguments = cutForwardedArguments(tail);
    char* rest = parseLeadingSwitches(tail, settings);
    Session.quiet = settings.quiet;
    enterProgramFolder(Session.sfxPath);

    openContainer(settings);
    copyText(settings.unzipFolder, settings.header.folder, PATH_CAPACITY);

    if (!checkEntryPoint()) fatalText(CATALOG_DAMAGED);

    // Searched before any switch is decided, anywhere in the tail.
    if (findWord(tail, INFO_SWITCH)) {
        messageBox(settings.header.infoText, MB_OK);
        return 0;
    }

    uint32_t version = platformVersion();
    bool outsideNt = (version & VERSION_OUTSIDE_NT) != 0;
    bool shellVersion = (version & VERSION_MAJOR_MASK) >= VERSION_MAJOR_SHELL;
    if (outsideNt && !shellVersion) {
        messageBox(catalogText(CATALOG_NEEDS_WIN32), MB_OK);
        return AbortFailed;
    }

    if (SfxConfig.complete == 0) fatalText(CATALOG_INCOMPLETE);

    // /? and a wrong command line show the switches; nothing else happens.
    parseCommandLine(rest, settings);
    if (settings.usageAsked || settings.commandLineWrong) {
        // By multiplication: branches here made the compiler copy the box's call.
        uint32_t wrong = settings.commandLineWrong;
        messageBox(catalogText(CATALOG_USAGE), MB_OK | wrong * MB_ICONERROR);
        return int32_t(wrong) * AbortCommandLine;
    }

    if (!showIntro(settings)) return AbortCancelled;
    if (settings.temporaryFolder) makeTemporaryFolder(settings.unzipFolder);
    return SESSION_GOES_ON;
}

int32_t runSessionExtraction(const SettingsRecord& settings, const char* folder, bool overwrite, Progress& progress) {
    copyText(Session.unzipFolder, folder, PATH_CAPACITY);
    return runExtraction({overwrite, settings, Session.unzipFolder, Session.password}, progress);
}

// A quiet run: no window, the folder settled as the dialog would settle it,
// and every question answered by the rules (runtime/messages). Nobody can
// type a password: the first encrypted entry ends the run.
ABORT_GUARDED static int32_t runQuietly(const SettingsRecord& settings) {
    char folder[PATH_CAPACITY];
    if (!settleUnzipFolder(settings, folder)) return AbortCommandLine;
    int32_t code = refuseUnzipFolder(folder);
    if (code != 0) return code;
    Progress progress;
    code = runSessionExtraction(settings, folder, settings.overwrite, progress);
    if (code == 0) {
        char text[MESSAGE_TEXT_CAPACITY];
        unzippedText(text, progress);
        logLine(text);
    }
    return code;
}

// Releases what the session holds, in order (the dialog releases its own).
static void shutdownSession() {
    closeArchiveFile();
    releaseResourceBlock();
}

int32_t sessionMain(char* tail) {
    platformSetErrorMode(SESSION_ERROR_MODE);
    // A path the buffer cannot hold whole stays empty rather than naming some
    // other file; the container open then reports it cannot read the program.
    if (platformModuleFileName(Session.sfxPath, PATH_CAPACITY) == 0) Session.sfxPath[0] = 0;
    longModuleName(Session.sfxPath);

    // Every abort until the runs arm their own ends up here and ends the
    // session at once with its code, without the shutdown.
    // Reached through a register: one absolute address (one relocation of
    // the 32-bit stub) instead of one at each use.
    SettingsRecord& settings = *opaque(&Settings);
    AbortFrame frame;
    volatile int32_t outcome = ARM_ABORT_FRAME(frame);
    if (outcome == 0 && (outcome = startSession(settings, tail)) == SESSION_GOES_ON) {
        const SettingsRecord& ready = settings;
        outcome = ready.quiet ? runQuietly(ready) : runMainDialog(ready);
        // Only after a whole run, and with the dialog gone; the catalogue
        // still has its texts.
        if (outcome == 0 && ready.runProgram) outcome = runProgram(ready);
        shutdownSession();
    }
    leaveAbortFrame(&frame);
    removeTemporaryFolder(settings.unzipFolder);
    logFormat(LOG_EXIT_CODE, argNumber(outcome));
    return outcome;
}
