// What the program says: every box goes through messageBox, which also puts
// its text into the log that the command line names (/log FILE). A quiet run
// (/quiet) shows no box at all: each one gets the answer the rules give, so
// that nothing waits for a person and nothing is overwritten unasked.
//
// The log is the caller's file: it is opened where the command line says,
// created or appended to, and written in UTF-8 lines ending in LF (as do the
// line breaks inside a box's text), each line at once, so that a run that
// stops anywhere leaves every line before it. A log that cannot be opened or
// written costs the run nothing.
#pragma once

#include "base/bytes.h"
#include "base/types.h"

// The lines of the log besides the texts of the boxes.
constexpr char LOG_STARTED[] = "Tolvar Self-Extractor 1.0: %s\n";
constexpr char LOG_FOLDER[] = "folder: %s\n";
constexpr char LOG_MADE[] = "made: %s\n";
constexpr char LOG_REPLACED[] = "replaced: %s\n";
constexpr char LOG_KEPT[] = "kept: %s\n";
constexpr char LOG_EXIT_CODE[] = "exit code: %d\n";

// Shows a box with the product's caption, or with a caption of the caller's
// (the intro box may use the header's); returns the button pressed, or 0
// when the box could not be shown. In a quiet run: OK for a notice, No for a
// question, Cancel or Abort for a request.
int32_t messageBox(const char* text, uint32_t style);
int32_t messageBoxCaption(const char* text, const char* caption, uint32_t style);

// Opens the log and writes its first line (the program and its path).
void openLog(const char* path);
// Appends text to the log, when there is one, as one or more lines.
void logLine(const char* text);
// Appends format, which ends in its line end, with its one field filled in.
void logFormat(const char* format, FormatArg arg);
