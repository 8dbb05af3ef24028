// The process-wide state that every subsystem shares. There is one session per
// process and one thread; each field is set by the subsystem named beside it.
// What only the dialog uses is the dialog's own (ui/window); what start-up
// reads from the program and its command line is the settings'
// (runtime/settings).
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
constexpr uint32_t CAPTION_CAPACITY = 65;        // header strings (runtime/settings)
constexpr uint32_t INFO_TEXT_CAPACITY = 512;     // header string 5
constexpr uint32_t BANNER_CAPACITY = 104;        // header string 2
constexpr uint32_t INTRO_MESSAGE_CAPACITY = 514; // header string 3

// Scalars come first and arrays last, so that a field reached through a
// register stays within a one-byte displacement.
struct SessionRecord {
    // The inflated catalogue and main dialog template: loadResourceBlock and
    // releaseResourceBlock (container/resource_block).
    uint8_t* resourceBlock;
    // The log that the command line names, or none (runtime/messages).
    FileHandle logFile;
    // No box at all: the settings' quiet, for the boxes that any layer shows
    // (runtime/messages); set once by start-up (startup/session_main).
    bool quiet;
    // The temporary mode's folder exists and is to be removed, whatever way
    // the session ends (startup/run_program).
    bool temporaryFolderMade;

    // The overwrite box: as the settings start it (startup/session_main),
    // then as the user left it at the last Unzip (ui/main_dialog).
    bool overwriteAll;
    // Whether the next Unzip asks for the password: the setting at first
    // (startup/session_main), then, after each run, whether the entry the
    // run met last was encrypted (its Progress.lastEncrypted; ui/main_dialog),
    // so that a run that stopped at an encrypted entry (a wrong password,
    // say) asks again.
    bool askPassword;
    // The typed password, or null (ui/password_prompt).
    char* password;
    // The meter shows instead of the status line (ui/main_dialog), so the
    // run sends it its positions.
    bool meterShown;

    // The archive's file: the program itself (container/open_container), or
    // the disk of a spanned set that is in the drive (extract/spanned).
    FileHandle archiveFile;
    // That disk's number (extract/spanned).
    uint16_t diskNumber;

    // The program's own path (startup/session_main).
    char sfxPath[PATH_CAPACITY];
    // Room to format a message that names a file, a folder or a value.
    char messageText[MESSAGE_TEXT_CAPACITY];
    // The Unzip-to folder which the runs unpack into: as a quiet run settles
    // it (startup/session_main), or as the dialog's field holds it at Unzip
    // (ui/main_dialog).
    char unzipFolder[PATH_CAPACITY];
};

extern SessionRecord Session;
