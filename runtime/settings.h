// What the builder chose for this program, and what its command line asked,
// as the rest of the program reads it. The record is built once, by the
// session's start-up (startSession, startup/session_main), which hands it
// under construction to the steps that fill it: decodeSettings (the
// configuration block's flags), the command-line parser (the switches, the
// unattended mode, a folder), openContainer (whether the archive is read as a
// spanned set, and the header strings through readHeaderText) and the
// temporary folder's start-up. Everybody else is handed it as
// const SettingsRecord&: after start-up nothing writes it. What the dialog
// lets the user change (the overwrite box, the folder field) lives in the
// session.
#pragma once

#include "base/types.h"
#include "format/sfx_format.h"
#include "runtime/session.h"

// The header strings as the builder wrote them (container/header_text), in
// the program's texts: stored in ANSI within the builder's capacities,
// converted they may grow. Empty when the program has none.
struct HeaderTextRecord {
    char folder[PATH_CAPACITY];
    char banner[BANNER_CAPACITY * UTF8_GROWTH];
    char introMessage[INTRO_MESSAGE_CAPACITY * UTF8_GROWTH];
    // The caption of the program's boxes, when ownCaption says so.
    char caption[CAPTION_CAPACITY * UTF8_GROWTH];
    char infoText[INFO_TEXT_CAPACITY * UTF8_GROWTH];
    // The program that runs after a whole run (runProgram): its name relative
    // to the Unzip-to folder and its arguments.
    char runProgramName[HEADER_STRING_CAPACITY[HEADER_RUN_PROGRAM]];
    char runArguments[HEADER_STRING_CAPACITY[HEADER_RUN_ARGUMENTS] * UTF8_GROWTH];
};

struct SettingsRecord {
    // The overwrite box starts checked: the builder's flag or /overwrite.
    bool overwrite;
    // The first Unzip asks for the password.
    bool askPassword;
    // Unattended extraction: the builder's flag, then the command line's
    // auto or noauto.
    bool autoMode;
    // No window and no box at all: the command line's /quiet.
    bool quiet;
    // The command line asks for its own description (/?), or is wrong: an
    // unknown switch, a switch without its value, a folder over the limit.
    bool usageAsked;
    bool commandLineWrong;
    // Header string 4 is the caption of the program's boxes.
    bool ownCaption;
    // The dialog's title is the setup title of the catalogue.
    bool setupTitle;
    // The intro box asks: Yes/No, or OK/Cancel.
    bool introQuestion;
    bool introOkCancel;
    // The stub check leaves out the header fields the builder fills in.
    bool crcSkipsHeaders;
    // The archive spans several disks, whose pieces are named after the
    // program with ".EXE" (spanPieceIsExe) or ".ZIP". The flag alone does
    // not make a set: openContainer clears it for a program file that holds
    // an end record of its own, which is then read as one archive.
    bool spanned;
    bool spanPieceIsExe;
    // A program of the archive runs after a whole run (header strings 6 and
    // 7), followed by the arguments after the command line's "--" (empty
    // when none).
    bool runProgram;
    // The files go to a new folder under TEMP, removed after the program.
    bool temporaryFolder;
    const char* forwardedArguments;
    // The Unzip-to folder as given: header string 1 or the command line's;
    // in the temporary mode, the folder start-up made.
    char unzipFolder[PATH_CAPACITY];
    HeaderTextRecord header;
};

// Where the record start-up builds lives. Only sessionMain names it (and the
// host tests); every reader is handed the record.
extern SettingsRecord Settings;

// The setting (a bool) at that place of the record (its offsetof): the table
// of the configuration flags (runtime/settings.cpp) and that of the command
// line's switches name their settings so, in a byte each.
inline bool& settingAt(SettingsRecord& settings, uint8_t place) {
    return *reinterpret_cast<bool*>(reinterpret_cast<char*>(&settings) + place);
}

// Decodes the configuration block's flags into settings.
void decodeSettings(SettingsRecord& settings, uint32_t flags);
