// What the stub and the builder agree on, beyond the configuration block's
// fields: the marker by which the builder finds the block, the header text's
// strings in the order the builder writes them and the room the stub has for
// each, and the longest entry name the stub takes. Both sides include this
// header, and the Python tools read the marker from it (tools/sfx_format.py),
// so one edit here changes all of them.
//
// Header-only, and free of the C runtime like the stub: constants only, no
// object that would put a second copy of the marker into the stub.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The configuration block's first bytes. Only the stub's block initialiser
// spells them out (a named array would be a second copy in the stub's data,
// and the builder and the stub's CRC check take the first copy they meet);
// the builder spells them into its search pattern.
constexpr uint32_t SFX_MARKER_SIZE = 8;
#define SFX_MARKER_BYTES 'Q', 'R', 'D', 0x01, 's', 'f', 'x', 0x02

// The header text: five NUL-terminated strings between the stub and the
// archive, in this order, and, only when SFX_FLAG_RUN is set, two more: the
// program to run after unpacking (its name in the archive, plain ASCII with
// '\' separators) and its arguments, as the builder split its --run.
enum HeaderString {
    HEADER_FOLDER,
    HEADER_BANNER,
    HEADER_INTRO,
    HEADER_CAPTION,
    HEADER_INFO,
    HEADER_RUN_PROGRAM,
    HEADER_RUN_ARGUMENTS,
    HEADER_STRING_COUNT
};
// The longest entry name the stub takes, in bytes as stored (a name of
// exactly this length passes); the builder refuses a longer one.
constexpr uint32_t MAX_ENTRY_NAME = 200;
// The room the stub has for each string, its terminator included; the builder
// refuses a longer one. The program is an entry of the archive.
constexpr uint32_t RUN_ARGUMENTS_CAPACITY = 520;
constexpr uint32_t HEADER_STRING_CAPACITY[HEADER_STRING_COUNT] = {261, 104, 514, 65, 512, MAX_ENTRY_NAME + 1,
                                                                  RUN_ARGUMENTS_CAPACITY};
// The longest block the stub reads, terminators included.
constexpr uint32_t HEADER_TEXT_CAPACITY = 1256 + MAX_ENTRY_NAME + 1 + RUN_ARGUMENTS_CAPACITY;
