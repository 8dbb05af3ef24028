// The message catalogue: texts 0 to 51 and, at index 52, the main dialog
// template, all held in the inflated resource block (container/resource_block).
#pragma once

#include "base/bytes.h"
#include "base/types.h"

// Where each entry starts in the inflated block: generated at build time from
// runtime/catalog, with the packed block (runtime/catalog_data.h). The block
// is smaller than 64 KiB (the packer checks its limit), so 16 bits hold them.
constexpr uint32_t RESOURCE_ENTRY_COUNT = 53;
extern const uint16_t RESOURCE_OFFSETS[RESOURCE_ENTRY_COUNT];

enum CatalogIndex : uint32_t {
    CATALOG_INCOMPLETE = 0,
    CATALOG_INSERT_DISK = 1,
    CATALOG_PATH_TOO_LONG = 2,
    CATALOG_UNSAFE_NAME = 3,
    CATALOG_DISK_MISSING = 4,
    CATALOG_NO_PASSWORD = 5,
    CATALOG_WRONG_PASSWORD = 6,
    CATALOG_NOAUTO = 7,
    CATALOG_SETUP = 8,
    CATALOG_AUTO = 9,
    CATALOG_NEEDS_WIN32 = 10,
    CATALOG_ABORT_QUESTION = 11,
    CATALOG_CANNOT_START = 12,
    CATALOG_UNZIP_ABORTED = 13,
    CATALOG_OVERWRITE_QUESTION = 16,
    CATALOG_NO_FOLDER = 17,
    CATALOG_FILES_UNZIPPED = 21,
    CATALOG_INTRO_SENTENCE = 22,
    CATALOG_USAGE = 26,
    CATALOG_MANAGER_NOT_FOUND = 27,
    CATALOG_CANNOT_CREATE_FILE = 28,
    CATALOG_UNSUPPORTED_METHOD = 29,
    CATALOG_BAD_CRC = 30,
    CATALOG_INVALID_HEADER = 31,
    CATALOG_CANNOT_CREATE_FOLDER = 32,
    CATALOG_BAD_SIZE = 33,
    CATALOG_UNZIPPING = 34,
    CATALOG_WRITE_ERROR = 35,
    CATALOG_READ_ERROR = 36,
    CATALOG_HELP = 38,
    CATALOG_DAMAGED = 39,
    CATALOG_ENTRY_NOT_LISTED = 40,
    CATALOG_ENTRY_NOT_FOUND = 41,
    CATALOG_ENTRY_MISMATCH = 42,
    CATALOG_ABOUT = 43,
    CATALOG_ZIP64 = 44,
    CATALOG_INVALID_DRIVE = 45,
    CATALOG_NO_MEMORY = 47,
    CATALOG_BROWSE_TITLE = 48,
    CATALOG_TEMP = 49,
    CATALOG_NAME_TOO_LONG = 50,
    CATALOG_THIS_FILE = 51,
    CATALOG_MAIN_DIALOG = 52,
};

// The text (or, for CATALOG_MAIN_DIALOG, the template) at that index. Valid
// once loadResourceBlock has run.
const char* catalogText(uint32_t index);
// Fills text, which has room for MESSAGE_TEXT_CAPACITY characters, with the
// text at that index, its fields filled from args: the texts of the boxes.
void formatCatalogText(char* text, uint32_t index, const FormatArg* args, uint32_t count);
