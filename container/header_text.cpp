// The header text: five NUL-terminated strings that the builder writes between
// the stub and the archive (default folder, banner, intro message, caption,
// information text), and two more, the program to run and its arguments,
// when the configuration says there is one: read into the header-text record.
//
// Every destination is a fixed buffer, and the builder is bound to respect
// their sizes. A block that does not fit them (longer than the stub reads,
// fewer terminated strings than the configuration asks for, a string longer than its destination)
// was not written by a correct builder: it is refused as a damaged header
// rather than cut, because a cut default folder would send the files elsewhere.
#include "container/header_text.h"

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "format/sfx_format.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// The room each string has, as the builder is told it, is the room of its
// buffer in HeaderTextRecord.
static_assert(HEADER_STRING_CAPACITY[HEADER_FOLDER] == PATH_CHARACTERS + 1 &&
                  HEADER_STRING_CAPACITY[HEADER_BANNER] == BANNER_CAPACITY &&
                  HEADER_STRING_CAPACITY[HEADER_INTRO] == INTRO_MESSAGE_CAPACITY &&
                  HEADER_STRING_CAPACITY[HEADER_CAPTION] == CAPTION_CAPACITY &&
                  HEADER_STRING_CAPACITY[HEADER_INFO] == INFO_TEXT_CAPACITY &&
                  HEADER_STRING_CAPACITY[HEADER_RUN_PROGRAM] == sizeof HeaderTextRecord::runProgramName &&
                  HEADER_STRING_CAPACITY[HEADER_RUN_ARGUMENTS] * UTF8_GROWTH ==
                      sizeof HeaderTextRecord::runArguments,
              "the header strings' capacities are the record's buffers'");

// Where each string goes in the record, in the order of HeaderString, the
// room it has there, and the room the builder is told it has (the
// characters and the terminator as stored). The builder stores the strings in
// the ANSI code page; the buffers have room for them converted.
struct HeaderDestination {
    uint16_t offset;
    uint16_t capacity;
    uint16_t stored;
};
static const HeaderDestination HEADER_DESTINATIONS[HEADER_STRING_COUNT] = {
    {offsetof(HeaderTextRecord, folder), sizeof HeaderTextRecord::folder,
     HEADER_STRING_CAPACITY[HEADER_FOLDER]},
    {offsetof(HeaderTextRecord, banner), sizeof HeaderTextRecord::banner,
     HEADER_STRING_CAPACITY[HEADER_BANNER]},
    {offsetof(HeaderTextRecord, introMessage), sizeof HeaderTextRecord::introMessage,
     HEADER_STRING_CAPACITY[HEADER_INTRO]},
    {offsetof(HeaderTextRecord, caption), sizeof HeaderTextRecord::caption,
     HEADER_STRING_CAPACITY[HEADER_CAPTION]},
    {offsetof(HeaderTextRecord, infoText), sizeof HeaderTextRecord::infoText,
     HEADER_STRING_CAPACITY[HEADER_INFO]},
    {offsetof(HeaderTextRecord, runProgramName), sizeof HeaderTextRecord::runProgramName,
     HEADER_STRING_CAPACITY[HEADER_RUN_PROGRAM]},
    {offsetof(HeaderTextRecord, runArguments), sizeof HeaderTextRecord::runArguments,
     HEADER_STRING_CAPACITY[HEADER_RUN_ARGUMENTS]},
};

void readHeaderText(const SettingsRecord& settings, HeaderTextRecord& header) {
    if (SfxConfig.headerTextOffset == 0) return;
    // An archive offset before the header text wraps to a huge length here.
    uint32_t length = SfxConfig.archiveOffset - SfxConfig.headerTextOffset;
    if (length > HEADER_TEXT_CAPACITY) headerCorrupt();

    if (settings.spanned) requestDisk(1, true);

    char block[HEADER_TEXT_CAPACITY];
    uint32_t offset = SfxConfig.headerTextOffset;
    // After the disk request: that may open another file.
    if (readArchiveFileAt(offset, block, length) != int32_t(length)) headerCorrupt();

    // Find all strings and check their sizes before any is taken, so that
    // a refused block leaves every destination as it was.
    const char* strings[HEADER_STRING_COUNT];
    uint32_t start = 0;
    uint32_t count = settings.runProgram ? HEADER_STRING_COUNT : HEADER_RUN_PROGRAM;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t end = start;
        while (end < length && block[end] != 0)
            ++end;
        if (end == length || end - start >= HEADER_DESTINATIONS[i].stored) {
            // An unterminated string always refuses the block; an over-long
            // caption only matters when the caption is taken.
            bool ignored = i == HEADER_CAPTION && !settings.ownCaption;
            if (end == length || !ignored) headerCorrupt();
        }
        strings[i] = block + start;
        start = end + 1;
    }

    for (uint32_t i = 0; i < count; ++i) {
        if (i == HEADER_CAPTION && !settings.ownCaption) continue;
        char* target = reinterpret_cast<char*>(&header) + HEADER_DESTINATIONS[i].offset;
        copyText(target, strings[i], HEADER_DESTINATIONS[i].capacity);
        platformAnsiToText(target, HEADER_DESTINATIONS[i].capacity);
    }
}
