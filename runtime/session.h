// The process-wide state that every subsystem shares. There is one session per
// process and one thread; each field has one writer, named beside it.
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

    // The typed password, or null (ui/password_prompt).
    char* password;
    // The meter shows instead of the status line (ui/main_dialog), so the
    // run sends it its positions.
    bool meterShown;

    // The archive's file: the program itself, or the piece of a spanned set
    // on the disk in the drive; and that disk's number (0 for the program).
    // Opened and closed by extract/archive_file only.
    FileHandle archiveFile;
    uint16_t diskNumber;

    // The program's own path (startup/session_main).
    char sfxPath[PATH_CAPACITY];
    // The Unzip-to folder of the last run, where the program run after it
    // starts: kept by runSessionExtraction (startup/session_main) only.
    char unzipFolder[PATH_CAPACITY];
};

extern SessionRecord Session;
