// A name is UTF-8 when flag bit 11 says so; otherwise a Unicode Path field
// that matches it gives the UTF-8 name (as Info-ZIP unzip reads it: the
// field stands in for a name that is not UTF-8). Any other name is read as
// the widely used readers read it: writers on Unix and OS X store the
// system's own names, which are UTF-8 today, without saying so, so a name
// from there that is valid UTF-8 is UTF-8; every other name is in the OEM
// code page, as DOS and Windows writers store it (without a directory, the
// host is unknown, and the OEM code page counts too). The safe-name rules
// see the Unicode form, and again the form the platform is given: a name
// converted to ANSI on 9x is checked once more in that form.
#include "extract/entry_name.h"

#include "base/bytes.h"
#include "extract/archive_input.h"
#include "extract/central_directory.h"
#include "extract/safe_names.h"
#include "platform/platform.h"

// A Unicode name of at most MAX_ENTRY_NAME characters of three bytes each.
constexpr uint32_t MAX_UNICODE_NAME = MAX_ENTRY_NAME * UTF8_GROWTH;

// The hosts of "version made by" whose names are the system's own bytes.
constexpr uint8_t HOST_UNIX = 3;
constexpr uint8_t HOST_OS_X = 19;

void takeEntryName(Entry& entry, const ExtraFieldsRecord& fields) {
    const uint8_t* header = entry.centralHeader;
    char* name = entry.displayName;
    bool unicode = (readU16(header + ZIP_CENTRAL_FLAGS) & ZIP_FLAG_UTF8_NAME) != 0;
    uint8_t host = header[ZIP_CENTRAL_MADE_BY_HOST];
    if (fields.ambiguousName) refuseName(entry.storedName);
    if (fields.unicodeName && !unicode) {
        if (fields.unicodeNameLength > MAX_UNICODE_NAME) refuseLongName();
        copyBytes(name, fields.unicodeName, fields.unicodeNameLength);
        name[fields.unicodeNameLength] = 0;
        // A NUL inside the Unicode name would end it early here too.
        if (textLength(name) != fields.unicodeNameLength) refuseName(name);
        unicode = true;
    } else {
        copyText(name, entry.storedName, PATH_CAPACITY);
    }
    if ((host == HOST_UNIX || host == HOST_OS_X) && isValidUtf8(name)) unicode = true;
    bool unsafe = false;
    if (unicode) {
        if (!isValidUtf8(name)) refuseName(name);
        unsafe = isUnsafeEntryName(name);
    }
    // The refusal names the entry as the platform shows texts.
    bool converted = platformNameToText(name, PATH_CAPACITY, !unicode);
    if (unsafe || !converted) refuseName(name);
    if (isUnsafeEntryName(name)) refuseName(name);
}
