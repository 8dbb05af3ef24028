// The NT family's side of the program's texts for the Win32 code above the
// platform boundary (the dialog): internal texts are UTF-8 there and become
// UTF-16 for the wide functions; on 9x they are ANSI and go to the ANSI
// functions as they are.
#pragma once

#include "platform/platform.h"

// True on the NT family, where texts are UTF-8 and the wide functions exist.
bool unicodeTexts();
// Converts an internal text to UTF-16 within capacity characters (cut when
// longer); false outside the NT family, where nothing is written.
bool toWide(const char* text, WCHAR* wide, uint32_t capacity);
// Converts a UTF-16 text to an internal (UTF-8) text within capacity bytes;
// false, leaving it empty, when it does not fit.
bool fromWide(const WCHAR* wide, char* text, uint32_t capacity);
// Sets a window's or control's text.
void setWindowText(HWND window, const char* text);
// Reads a control's text into an internal text of capacity bytes.
void getControlText(HWND dialog, int control, char* text, uint32_t capacity);
// The command line as an internal text.
char* commandLineText();
// Starts program, named exactly (an unquoted path with spaces is never tried
// piece by piece against other files, and nothing is searched for), with
// commandLine, in folder (null: this process's current folder), its window
// shown normally.
bool startProcess(const char* program, const char* commandLine, const char* folder, PROCESS_INFORMATION* process);
// A function of kernel32 looked up by name: null on a system that lacks it
// (a function newer than the oldest supported system is never imported).
void* kernelEntry(const char* name);
