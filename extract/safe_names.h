// Entry names come from outside: a name must never place a file anywhere but
// inside the Unzip-to folder, nor open a device instead of a file.
#pragma once

#include "base/types.h"

// True when the stored name could write outside the Unzip-to folder or reach
// a device: a ".." component (or one of dots and blanks only that the
// platform reads as one), a ':' anywhere (drive prefixes, alternate streams),
// two leading separators (a network path), or a component whose base name is
// a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, in
// any case, with or without an extension; COM and LPT with a superscript
// 1, 2 or 3 of the ANSI code page or of Unicode as well). Double-byte
// characters of the ANSI code page are stepped over whole. Also true for a
// name the platform cannot hold as written: one that is empty or all
// separators, one with a control character or any of < > " | ? *, or one
// with a component that ends in '.' or ' ' (other than "." itself).
bool isUnsafeEntryName(const char* name);
// True when the text is well-formed UTF-8.
bool isValidUtf8(const char* text);
// Stops the run with catalogue text CATALOG_UNSAFE_NAME for
// Session.entryName (shown with '?' for its control characters); called
// before anything of the entry is made.
[[noreturn]] void refuseName();
