// Huffman decoding tables: turn the code lengths of one Deflate code into a
// lookup table indexed by the next input bits (first-arriving bit = bit 0).
// A code longer than the root's width continues in a sub-table placed after
// the root in the same fixed-size array; the array's size is the proven
// worst case for its root width, so a build never allocates.
#pragma once

#include "base/types.h"

// Longest code Deflate allows.
constexpr uint32_t HUFT_MAX_CODE_BITS = 15;

// One table slot, 32 bits:
//   bits 0-7    bits this slot takes from the input: its code's bits at this
//               level plus the extra bits of a length or distance; for a
//               link, the root width
//   bits 8-11   its code's bits at this level; for a link, the sub-table's
//               width
//   bits 12-15  HUFT_LINK, HUFT_END_OF_BLOCK, HUFT_INVALID, and HUFT_EXCEPTION
//               with any of them
//   bits 16-31  the value: literal byte, code-length symbol, length or
//               distance base, or a link's sub-table start in the array;
//               bit 31 alone marks a literal of the literal/length code.
using HuftEntry = uint32_t;

constexpr HuftEntry HUFT_LITERAL = 0x80000000u;
constexpr HuftEntry HUFT_EXCEPTION = 0x8000;
constexpr HuftEntry HUFT_LINK = 0x4000 | HUFT_EXCEPTION;
constexpr HuftEntry HUFT_END_OF_BLOCK = 0x2000 | HUFT_EXCEPTION;
constexpr HuftEntry HUFT_INVALID = 0x1000 | HUFT_EXCEPTION;

constexpr uint32_t huftBits(HuftEntry e) { return e & 0xFF; }
constexpr uint32_t huftCodeBits(HuftEntry e) { return (e >> 8) & 0xF; }
constexpr uint32_t huftValue(HuftEntry e) { return e >> 16; }

// Root widths, and the most slots a table of that root can need. The
// sub-tables are sized as zlib's inflate_table sizes them (each as narrow as
// the codes that share its prefix allow), and for that layout zlib's
// `enough` program computes the worst case over every complete code:
// `enough 288 11 15` = 2342 and `enough 32 8 15` = 402, the figures
// libdeflate uses for the same widths. A code whose longest code fits the
// root has no sub-tables (2^root slots), an incomplete code is refused before
// any slot is written, and the two codes taken without being complete (a
// single code of length 1, none at all) fit the root. The roots are fixed,
// so that the decoder's masks are constants. When a width changes, its
// figure must be computed again: the static asserts tie the two.
constexpr uint32_t LITERAL_ROOT_BITS = 11;
constexpr uint32_t LITERAL_TABLE_ENOUGH = 2342;
constexpr uint32_t DISTANCE_ROOT_BITS = 8;
constexpr uint32_t DISTANCE_TABLE_ENOUGH = 402;
// The code-length code: 19 symbols of at most 7 bits, one root of 2^7 slots
// (built in the literal/length array).
constexpr uint32_t CODE_LENGTH_ROOT_BITS = 7;
constexpr uint32_t CODE_LENGTH_MAX_BITS = 7;
// The fixed codes are no longer than their roots (9 and 5 bits).
constexpr uint32_t FIXED_LITERAL_TABLE_SIZE = 1u << LITERAL_ROOT_BITS;
constexpr uint32_t FIXED_DISTANCE_TABLE_SIZE = 1u << DISTANCE_ROOT_BITS;

static_assert(LITERAL_ROOT_BITS == 11 && LITERAL_TABLE_ENOUGH == 2342, "enough 288 11 15");
static_assert(DISTANCE_ROOT_BITS == 8 && DISTANCE_TABLE_ENOUGH == 402, "enough 32 8 15");
static_assert(CODE_LENGTH_ROOT_BITS == CODE_LENGTH_MAX_BITS && (1u << CODE_LENGTH_ROOT_BITS) <= LITERAL_TABLE_ENOUGH,
              "the code-length code needs no sub-tables and fits the literal/length array");

enum HuftResult : int32_t {
    HUFT_OK = 0,
    // Some codes have no symbol (and it is not a single code of length 1);
    // nothing is written.
    HUFT_INCOMPLETE = 1,
    // The lengths ask for more codes than exist; nothing is written.
    HUFT_OVERSUBSCRIBED = 2,
};

// What each symbol of a code decodes to: symbols below plainCount stand for
// themselves (a literal with HUFT_LITERAL, the end-of-block symbol 256, or a
// code-length symbol); the others take their base from baseList and their
// extra-bit count from extraList (HUFT_EXTRA_INVALID: no valid symbol), both
// indexed by symbol - plainCount.
struct HuftSymbols {
    uint32_t plainCount;
    const uint16_t* baseList;
    const uint8_t* extraList;
};
constexpr uint8_t HUFT_EXTRA_INVALID = 0xFF;

// Builds the table of count (1..288) code lengths indexed by symbol, each
// 0..15 (0: symbol unused), with a root of rootBits, into table, which must
// hold the figure above for that width. The root's slots that no code
// reaches (a single code of length 1, or none at all) decode as invalid, like
// any code no symbol has.
int32_t buildHuftTable(HuftEntry* table, uint32_t rootBits, const uint8_t* lengths, uint32_t count,
                       const HuftSymbols& symbols);
