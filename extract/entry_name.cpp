// A name is UTF-8 when flag bit 11 says so; otherwise a Unicode Path field
// that matches it gives the UTF-8 name (as Info-ZIP unzip reads it: the
// field stands in for a name that is not UTF-8); any other name is taken in
// the ANSI code page, byte for byte, as it always was. The safe-name rules
// see the Unicode form, and again the form the platform is given: a name
// converted to ANSI on 9x is checked once more in that form.
#include "extract/entry_name.h"

#include "base/bytes.h"
#include "extract/archive_input.h"
#include "extract/local_header.h"
#include "extract/safe_names.h"
#include "platform/platform.h"
#include "runtime/session.h"

// A Unicode name of at most MAX_ENTRY_NAME characters of three bytes each.
constexpr uint32_t MAX_UNICODE_NAME = MAX_ENTRY_NAME * UTF8_GROWTH;

void takeEntryName(uint16_t flags, const ExtraFieldsRecord* fields) {
    bool unicode = (flags & ENTRY_FLAG_UTF8_NAME) != 0;
    if (fields->ambiguousName) refuseName();
    if (fields->unicodeName && !unicode) {
        if (fields->unicodeNameLength > MAX_UNICODE_NAME) refuseLongName();
        copyBytes(Session.entryName, fields->unicodeName, fields->unicodeNameLength);
        Session.entryName[fields->unicodeNameLength] = 0;
        // A NUL inside the Unicode name would end it early here too.
        if (textLength(Session.entryName) != fields->unicodeNameLength) refuseName();
        unicode = true;
    }
    // The refusal names the entry as the platform shows texts.
    bool unsafe = false;
    bool converted;
    if (unicode) {
        if (!isValidUtf8(Session.entryName)) refuseName();
        unsafe = isUnsafeEntryName(Session.entryName);
        converted = platformUtf8ToText(Session.entryName, PATH_CAPACITY);
    } else {
        converted = platformAnsiToText(Session.entryName, PATH_CAPACITY);
    }
    if (unsafe || !converted) refuseName();
    copyText(Session.displayName, Session.entryName, PATH_CAPACITY);
    if (isUnsafeEntryName(Session.entryName)) refuseName();
}
