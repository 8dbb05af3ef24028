// The checks are made on the name as stored, component by component, with
// both '/' and '\' as separators, so that they see what the platform will see
// once the name is put after the Unzip-to folder.
#include "extract/safe_names.h"

#include "base/bytes.h"
#include "platform/platform.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameUpper(const char* text, uint32_t length, const char* name) {
    uint32_t i = 0;
    for (; i < length && name[i]; ++i)
        if (upper(text[i]) != name[i]) return false;
    return i == length && name[i] == 0;
}

// The platform drops trailing dots and blanks from a component, so ".. " and
// "..." lead where ".." leads; a single "." stays where it is and is harmless.
bool isParentReference(const char* component, uint32_t length) {
    uint32_t dots = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (component[i] == '.') ++dots;
        else if (component[i] != ' ') return false;
    }
    return dots >= 2;
}

// The device names are matched on the part before the first '.', without
// trailing blanks: "con", "CON.txt" and "Con .log" all open the console.
// The names stand one after the other in one string, which ends with an
// empty one.
bool isDeviceName(const char* component, uint32_t length) {
    uint32_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    static const char DEVICES[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
    for (const char* device = DEVICES; *device; device += textLength(device) + 1)
        if (sameUpper(component, base, device)) return true;
    // The ports: COM and LPT followed by a digit 1-9 or by a superscript one,
    // two or three, which the platform takes for the same ports: in the ANSI
    // code page one byte (0xB9, 0xB2, 0xB3), and on the NT family, whatever
    // the code page, the Unicode superscripts (U+00B9, U+00B2, U+00B3: two
    // bytes each in UTF-8, 0xC2 and the same byte).
    if (base < 4 || base > 5 || !(sameUpper(component, 3, "COM") || sameUpper(component, 3, "LPT")))
        return false;
    uint8_t digit = uint8_t(component[base - 1]);
    bool superscript = digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    if (base == 5) return uint8_t(component[3]) == 0xC2 && superscript;
    return (digit >= '1' && digit <= '9') || superscript;
}

// ---- Names the platform cannot hold as they are written ----
// These names stay inside the folder, but the file made would not be the one
// the archive names: the platform would merge it with another file, read it
// as a wildcard, or fail on it part-way through the run.

// A name that is empty (or ends at a NUL at once) or holds nothing but
// separators names no file: put after the Unzip-to folder it would name the
// folder itself. So does a file named "." (a folder entry "./" is harmless).
bool namesNothing(const char* name) {
    for (; *name; ++name)
        if (!isSeparator(*name)) return false;
    return true;
}

// Control characters would break the lines of every box that shows the name;
// < > " | ? * are wildcards and redirections to the platform, never file name
// characters.
// A double-byte character's second byte may be '|': it is stepped over whole.
bool hasReservedCharacter(const char* name) {
    for (const char* p = name; *p; p = nextCharacter(p)) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return true;
    }
    return false;
}

// The platform drops a component's trailing dots and blanks, so "a.txt."
// would overwrite "a.txt" and "sub " could not be made. "." itself (and ".."
// above) keeps its own rule.
bool endsInDotOrBlank(const char* component, uint32_t length) {
    if (length == 0 || (length == 1 && component[0] == '.')) return false;
    return component[length - 1] == '.' || component[length - 1] == ' ';
}

} // namespace

UnsafeName unsafeNameReason(const char* name) {
    if (isSeparator(name[0]) && isSeparator(name[1])) return NAME_LEADS_OUT;
    for (const char* p = name; *p; p = nextCharacter(p))
        if (*p == ':') return NAME_LEADS_OUT;
    if (namesNothing(name)) return NAME_NAMES_NOTHING;
    if (hasReservedCharacter(name)) return NAME_NOT_HELD;
    const char* component = name;
    for (;;) {
        uint32_t length = 0;
        while (component[length] && !isSeparator(component[length]))
            length = uint32_t(nextCharacter(component + length) - component);
        if (isParentReference(component, length)) return NAME_LEADS_OUT;
        if (isDeviceName(component, length)) return NAME_DEVICE;
        if (endsInDotOrBlank(component, length)) return NAME_NOT_HELD;
        if (!component[length]) return length == 1 && component[0] == '.' ? NAME_NAMES_NOTHING : NAME_SAFE;
        component += length + 1;
    }
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past
// U+10FFFF. A lax decoder would read an overlong form of '.' or '/' as the
// character itself and undo every check made on the bytes.
bool isValidUtf8(const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint8_t lead = *p++;
        if (lead < 0x80) continue;
        uint32_t trail;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (*p < low || *p > high) return false;
        for (++p; --trail; ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}
