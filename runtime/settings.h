// What the builder chose for this program, and what its command line asked,
// as the rest of the program reads it. The configuration block's flag bits are
// decoded once, when the container is opened; the header text gives the
// Unzip-to folder, which the command line may replace, as may it switch the
// unattended mode. After start-up nothing writes the record: what the dialog
// lets the user change (the overwrite box, the folder field) lives in the
// session.
#pragma once

#include "base/types.h"
#include "format/sfx_format.h"
#include "runtime/session.h"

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
    // A program of the archive runs after a whole run: its name relative to
    // the Unzip-to folder and its arguments (header strings 6 and 7, in the
    // program's texts), which the arguments after the command line's "--"
    // follow (each empty when none).
    bool runProgram;
    char runProgramName[HEADER_STRING_CAPACITY[HEADER_RUN_PROGRAM]];
    char runArguments[HEADER_STRING_CAPACITY[HEADER_RUN_ARGUMENTS] * UTF8_GROWTH];
    const char* forwardedArguments;
    // The files go to a new folder under TEMP, removed after the program.
    bool temporaryFolder;
    // The Unzip-to folder as given: header string 1 or the command line's;
    // in the temporary mode, the folder start-up made.
    char unzipFolder[PATH_CAPACITY];
};

extern SettingsRecord Settings;

// Decodes the configuration block's flags into Settings.
void decodeSettings();
