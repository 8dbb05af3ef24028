// Entry names come from outside: a name must never place a file anywhere but
// inside the Unzip-to folder, nor open a device instead of a file.
#pragma once

#include "base/types.h"

// Why a name is refused; the builder, which runs the same rules on the names
// it puts into a program, says so in its message.
enum UnsafeName : uint8_t {
    NAME_SAFE = 0,
    // A ".." component (or one of dots and blanks only that the platform
    // reads as one), a ':' anywhere (drive prefixes, alternate streams), or
    // two leading separators (a network path).
    NAME_LEADS_OUT,
    // A component whose base name is a device (CON, PRN, AUX, NUL, CONIN$,
    // CONOUT$, COM1-COM9, LPT1-LPT9, in any case, with or without an
    // extension; COM and LPT with a superscript 1, 2 or 3 of the ANSI code
    // page or of Unicode as well).
    NAME_DEVICE,
    // A name that is empty or all separators, or a file named "." (as the
    // whole name or its last component): it would name the folder it is in.
    NAME_NAMES_NOTHING,
    // A name the platform cannot hold as written: a control character or any
    // of < > " | ? *, or a component that ends in '.' or ' ' (other than "."
    // itself).
    NAME_NOT_HELD,
};

// The first rule the stored name breaks, checked with both '/' and '\' as
// separators; double-byte characters of the ANSI code page are stepped over
// whole.
UnsafeName unsafeNameReason(const char* name);
// True when the stored name could write outside the Unzip-to folder, reach a
// device, or is one the platform cannot hold as written.
inline bool isUnsafeEntryName(const char* name) { return unsafeNameReason(name) != NAME_SAFE; }
// True when the text is well-formed UTF-8.
bool isValidUtf8(const char* text);
