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
#include "container/open_container.h"
#include "container/stub_check.h"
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

// ---- The double-byte dialog font ----------------------------------------

// Code pages whose dialogs need the double-byte font.
constexpr uint32_t DOUBLE_BYTE_CODE_PAGES[] = {874, 932, 936, 949, 950};

// The font description's fields that are not 0. The character set is
// SHIFTJIS_CHARSET for all five code pages.
constexpr int32_t DIALOG_FONT_HEIGHT = 14;
constexpr uint8_t DIALOG_FONT_CHARSET = 128;
constexpr uint8_t DIALOG_FONT_CLIP_PRECISION = 0x12; // CLIP_LH_ANGLES | CLIP_STROKE_PRECIS
constexpr uint8_t DIALOG_FONT_QUALITY = 2;           // PROOF_QUALITY
constexpr uint8_t DIALOG_FONT_PITCH_AND_FAMILY = 2;  // VARIABLE_PITCH, FF_DONTCARE
constexpr char DIALOG_FONT_FACE[] = "Helv";

// ---- Start-up constants ----------------------------------------------------

// The path buffer for finding the program's folder.
constexpr uint32_t MODULE_PATH_CAPACITY = PATH_CAPACITY;
// Missing disks and unreadable drives come back as failed calls, never as
// system dialogs.
constexpr uint32_t SESSION_ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

constexpr uint32_t VERSION_OUTSIDE_NT = 0x80000000u;
constexpr uint32_t VERSION_MAJOR_MASK = 0xFF;
// The first major version with the folder browser and the 32-bit shell.
constexpr uint32_t VERSION_MAJOR_SHELL = 4;

constexpr char SHELL_LIBRARY[] = "Shell32.dll";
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

void longModuleName(char* path) {
    char longName[PATH_CAPACITY];
    if (!platformFindName(path, longName, PATH_CAPACITY)) return;
    uint32_t folderLength = 0;
    for (const char* p = path; *p; p = nextCharacter(p))
        if (isSeparator(*p)) folderLength = uint32_t(p - path) + 1;
    // A long form that would not fit leaves the path as the system gave it;
    // that name opens the same file.
    char saved = path[folderLength];
    path[folderLength] = 0;
    uint32_t units = platformTextUnits(path) + platformTextUnits(longName);
    path[folderLength] = saved;
    if (units > PATH_CHARACTERS || folderLength + textLength(longName) >= PATH_CAPACITY) return;
    copyText(path + folderLength, longName, PATH_CAPACITY - folderLength);
}

void closeOpenFiles() {
    if (Session.archiveFile != NO_FILE) {
        platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
    }
}

// Makes the program's folder the current directory, for the lifetime of the
// process: a configured Unzip-to folder "." means that folder.
static void enterProgramFolder() {
    char path[MODULE_PATH_CAPACITY];
    if (platformModuleFileName(path, MODULE_PATH_CAPACITY) == 0) return;
    uint32_t cut = 0;
    bool found = false;
    for (const char* p = path; *p; p = nextCharacter(p))
        if (*p == '\\') {
            cut = uint32_t(p - path);
            found = true;
        }
    if (!found) return;
    // A program in a drive's root keeps its backslash: "C:" alone would name
    // the drive's current directory instead of its root.
    if (cut == 2 && path[1] == ':') ++cut;
    path[cut] = 0;
    platformSetCurrentFolder(path);
}

static bool isDoubleByteCodePage(uint32_t codePage) {
    for (uint32_t candidate : DOUBLE_BYTE_CODE_PAGES)
        if (codePage == candidate) return true;
    return false;
}

// What comes before anything can be shown or written: system error boxes
// off, the program's own path, the builder's settings and the switches that
// change them, and the log they name, opened while the current folder is
// still the caller's. Returns where the rest of the command-line tail begins.
static char* readLeadingSwitches(char* tail) {
    platformSetErrorMode(SESSION_ERROR_MODE);
    // A path the buffer cannot hold whole stays empty rather than naming some
    // other file; the container open then reports it cannot read the program.
    if (platformModuleFileName(Session.sfxPath, PATH_CAPACITY) == 0) Session.sfxPath[0] = 0;
    longModuleName(Session.sfxPath);
    decodeSettings();
    if (Settings.runProgram) Settings.forwardedArguments = cutForwardedArguments(tail);
    return parseLeadingSwitches(tail);
}

// Steps that cannot fail and show nothing: code page and font, cursors, the
// current directory and the shell library. Returns the platform version word.
static uint32_t prepareProcess(void* instance) {
    Session.doubleByteCodePage = isDoubleByteCodePage(platformAnsiCodePage());
    if (Session.doubleByteCodePage)
        Session.dialogFont =
            platformCreateFont(DIALOG_FONT_HEIGHT, DIALOG_FONT_CHARSET, DIALOG_FONT_CLIP_PRECISION,
                               DIALOG_FONT_QUALITY, DIALOG_FONT_PITCH_AND_FAMILY, DIALOG_FONT_FACE);
    Session.waitCursor = platformWaitCursor();
    Session.arrowCursor = platformArrowCursor();
    enterProgramFolder();
    Session.instance = instance;
    uint32_t version = platformVersion();

    Session.shellLibrary = platformLoadSystemLibrary(SHELL_LIBRARY);
    if (Session.shellLibrary) {
        Session.shBrowseForFolder = platformLibraryEntry(Session.shellLibrary, "SHBrowseForFolder");
        Session.shGetMalloc = platformLibraryEntry(Session.shellLibrary, "SHGetMalloc");
        Session.shGetPathFromIDList = platformLibraryEntry(Session.shellLibrary, "SHGetPathFromIDList");
    }
    return version;
}

// The intro box: a notice, or a question whose No or Cancel ends the program.
// A quiet run takes it as accepted. Returns false when the user declined.
static bool showIntro() {
    if (!Session.hasIntroMessage) return true;
    const char* caption = Settings.ownCaption && Session.caption[0] != 0 ? Session.caption : TEXT_PRODUCT;
    uint32_t buttons = MB_OK;
    if (Settings.introQuestion) buttons = Settings.introOkCancel ? MB_OKCANCEL : MB_YESNO;
    int32_t answer = messageBoxCaption(Session.introMessage, caption, buttons | MB_TASKMODAL);
    if (!Settings.quiet && (answer == IDNO || answer == IDCANCEL)) return false;
    // The intro is shown once; its text is not needed again.
    Session.hasIntroMessage = false;
    return true;
}

// openSession's result when the session goes on to its run.
constexpr int32_t SESSION_GOES_ON = -1;

// From the container open to the intro box, under the armed abort frame.
// Returns SESSION_GOES_ON, or the exit code the session ends with here
// (after its box, if any). rest is the tail after the leading switches.
ABORT_GUARDED static int32_t openSession(uint32_t version, char* tail, char* rest) {
    openContainer();

    if (!checkEntryPoint()) fatalText(CATALOG_DAMAGED);

    // Searched before any switch is decided, anywhere in the tail.
    if (findWord(tail, INFO_SWITCH)) {
        messageBox(Session.infoText, MB_OK);
        return 0;
    }

    bool outsideNt = (version & VERSION_OUTSIDE_NT) != 0;
    bool shellVersion = (version & VERSION_MAJOR_MASK) >= VERSION_MAJOR_SHELL;
    if (outsideNt && !shellVersion) {
        messageBox(catalogText(CATALOG_NEEDS_WIN32), MB_OK);
        return AbortFailed;
    }
    Session.browseAvailable = shellVersion && Session.shBrowseForFolder && Session.shGetMalloc &&
                              Session.shGetPathFromIDList;

    if (SfxConfig.complete == 0) fatalText(CATALOG_INCOMPLETE);

    // /? and a wrong command line show the switches; nothing else happens.
    parseCommandLine(rest);
    if (Settings.usageAsked || Settings.commandLineWrong) {
        bool wrong = Settings.commandLineWrong;
        messageBox(catalogText(CATALOG_USAGE), wrong ? MB_OK | MB_ICONERROR : MB_OK);
        return wrong ? AbortCommandLine : 0;
    }

    Session.overwriteAll = Settings.overwrite;
    Session.askPassword = Settings.askPassword;
    platformRegisterMeterClass(Session.instance);

    return showIntro() ? SESSION_GOES_ON : AbortCancelled;
}

int32_t runSessionExtraction(Progress& progress) {
    return runExtraction({Session.overwriteAll, Settings, Session.unzipFolder, Session.password}, progress);
}

// A quiet run: no window, the folder settled as the dialog would settle it,
// and every question answered by the rules (runtime/messages). Nobody can
// type a password: the first encrypted entry ends the run.
ABORT_GUARDED static int32_t runQuietly() {
    if (!settleUnzipFolder()) return AbortCommandLine;
    int32_t code = refuseUnzipFolder(Session.unzipFolder);
    if (code != 0) return code;
    Progress progress;
    code = runSessionExtraction(progress);
    if (code == 0) {
        char text[MESSAGE_TEXT_CAPACITY];
        unzippedText(text, progress);
        logLine(text);
    }
    return code;
}

// Releases what the session holds, in order; the dialog font and the cursors
// belong to the system until the process ends.
static void shutdownSession() {
    closeOpenFiles();
    if (Session.resourceBlock) {
        platformFree(Session.resourceBlock);
        Session.resourceBlock = nullptr;
    }
    if (Session.shellLibrary) {
        platformFreeLibrary(Session.shellLibrary);
        Session.shellLibrary = nullptr;
    }
}

int32_t sessionMain(void* instance, char* tail) {
    char* rest = readLeadingSwitches(tail);
    uint32_t version = prepareProcess(instance);

    // Until the runs arm their own, every abort ends up here and ends the
    // session at once with its code, without the shutdown.
    AbortFrame frame;
    volatile int32_t outcome = ARM_ABORT_FRAME(frame);
    if (outcome == 0 && (outcome = openSession(version, tail, rest)) == SESSION_GOES_ON) {
        if (Settings.temporaryFolder) makeTemporaryFolder();
        outcome = Settings.quiet ? runQuietly() : platformRunMainDialog();
        // Only after a whole run, and with the dialog gone; the catalogue
        // still has its texts.
        if (outcome == 0 && Settings.runProgram) outcome = runProgram();
        shutdownSession();
    }
    leaveAbortFrame(&frame);
    removeTemporaryFolder();
    logFormat(LOG_EXIT_CODE, argNumber(outcome));
    return outcome;
}
