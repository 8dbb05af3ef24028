// The process-wide state that every subsystem shares. There is one session per
// process and one thread; each field is set by the subsystem named beside it.
// Text buffers are fixed arrays in static storage, so they exist (zero-filled)
// before the first line of the program runs and cannot fail to allocate.
#pragma once

#include "base/types.h"
#include "platform/platform.h"

// Paths have at most 260 of the system's characters; held as UTF-8, one of
// them takes up to 3 bytes (a pair of UTF-16 surrogates takes 4).
constexpr uint32_t PATH_CHARACTERS = 260;
constexpr uint32_t UTF8_GROWTH = 3;
constexpr uint32_t PATH_CAPACITY = PATH_CHARACTERS * UTF8_GROWTH + 1;
constexpr uint32_t MESSAGE_TEXT_CAPACITY = 500;  // formatted messages
constexpr uint32_t CAPTION_CAPACITY = 65;        // header string 4
constexpr uint32_t INFO_TEXT_CAPACITY = 512;     // header string 5
constexpr uint32_t BANNER_CAPACITY = 104;        // header string 2
constexpr uint32_t INTRO_MESSAGE_CAPACITY = 514; // header string 3

using WindowHandle = void*;

struct SessionRecord {
    // Start-up (startup/session_main).
    void* instance;
    bool doubleByteCodePage;
    void* dialogFont;
    void* waitCursor;
    void* arrowCursor;
    void* shellLibrary;
    void* shBrowseForFolder;
    void* shGetMalloc;
    void* shGetPathFromIDList;
    bool browseAvailable;
    char sfxPath[PATH_CAPACITY];
    char messageText[MESSAGE_TEXT_CAPACITY];

    // Header strings (container/header_text).
    // Stored in ANSI within the capacities above; converted, they may grow.
    char caption[CAPTION_CAPACITY * UTF8_GROWTH];
    char infoText[INFO_TEXT_CAPACITY * UTF8_GROWTH];
    char banner[BANNER_CAPACITY * UTF8_GROWTH];
    char introMessage[INTRO_MESSAGE_CAPACITY * UTF8_GROWTH];
    bool hasIntroMessage;

    // The Unzip-to folder of the dialog's field, which the runs unpack into:
    // the settings' folder as the dialog settles it, then as the user
    // typed or browsed it.
    char unzipFolder[PATH_CAPACITY];

    // The inflated catalogue and main dialog template (container/resource_block).
    uint8_t* resourceBlock;

    // The overwrite box: as the settings start it, then as the user left it
    // at the last Unzip.
    bool overwriteAll;
    // Whether the next Unzip asks for the password: the setting at first,
    // then whether the entry the last run met last was encrypted (its
    // Progress.lastEncrypted), so that a run that stopped at an encrypted
    // entry (a wrong password, say) asks again.
    bool askPassword;

    // The typed password, or null.
    char* password;

    // The dialog (ui/).
    WindowHandle mainWindow;
    bool meterShown;
    bool meterTimer;

    // The archive's file (extract/).
    FileHandle archiveFile;
    uint16_t diskNumber;

    // The temporary mode's folder exists and is to be removed (startup/run_program).
    bool temporaryFolderMade;

    // The log that the command line names (runtime/messages), or none.
    FileHandle logFile;
};

extern SessionRecord Session;
