// The program runs by its path inside the folder the files went to, the name
// being the one the builder checked against the archive: it is never looked
// for elsewhere. The session has closed the dialog before it starts, and the
// program's exit code becomes the session's.
#include "startup/run_program.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "startup/initial_folder.h"

// ---- The temporary folder ----------------------------------------------------

// As many names as the output files try: a name that is taken is passed over.
constexpr uint32_t TEMPORARY_FOLDER_ATTEMPTS = 64;
static const char TEMPORARY_FOLDER_NAME[] = "\\tolvar-%08x";

ABORT_GUARDED void makeTemporaryFolder(char* folder) {
    // "%TEMP%" as the builder wrote it, or the folder /auto names.
    uint32_t length = expandVariables(folder) ? textLength(folder) : 0;
    for (uint32_t attempt = 0; length && attempt < TEMPORARY_FOLDER_ATTEMPTS; ++attempt) {
        FormatArg arg = argHex(platformUnpredictable());
        formatText(folder + length, PATH_CAPACITY - length, TEMPORARY_FOLDER_NAME, &arg, 1);
        if (platformCreateFolder(folder)) {
            Session.temporaryFolderMade = true;
            return;
        }
    }
    fatalNamed(CATALOG_CANNOT_CREATE_FOLDER, folder);
}

// No file of the session is open in the folder by then: the runs close
// their output files whatever way they end.
void removeTemporaryFolder(char* folder) {
    if (Session.temporaryFolderMade) platformRemoveTree(folder);
}

// ---- The program ---------------------------------------------------------------

// The longest path: a folder and the longest name the builder stores. Longer
// than the system takes, so that a path is refused by the system, never cut.
constexpr uint32_t PROGRAM_PATH_CAPACITY = PATH_CAPACITY + sizeof HeaderTextRecord::runProgramName;

ABORT_GUARDED int32_t runProgram(const SettingsRecord& settings) {
    static char program[PROGRAM_PATH_CAPACITY];
    static char line[PROGRAM_LINE_CAPACITY];
    FormatArg args[] = {argText(Session.unzipFolder), argText(settings.header.runProgramName)};
    formatText(program, PROGRAM_PATH_CAPACITY, "%s\\%s", args, 2);
    FormatArg parts[] = {argText(program), argText(settings.header.runArguments), argText(settings.forwardedArguments)};
    formatText(line, PROGRAM_LINE_CAPACITY, "\"%s\" %s %s", parts, 3);
    int32_t code = 0;
    // A line that fills the buffer may have been cut: its arguments are not the ones given.
    if (textLength(line) + 1 >= PROGRAM_LINE_CAPACITY || !platformRunProgram(program, line, Session.unzipFolder, &code))
        fatalNamed(CATALOG_CANNOT_START, program);
    return code;
}
