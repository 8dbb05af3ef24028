// The table builder. The codes are canonical (RFC 1951, 3.2.2) and are placed
// shortest first, each bit-reversed because the inflater takes bits from the
// least significant end of its bit buffer. A code that does not fit the root
// continues in a sub-table after the root; a sub-table is made only as wide
// as the codes that share its prefix need, so a long rare code costs a few
// slots rather than a wide table, and the worst case stays the computed one.
#include "inflate/huft_table.h"

// The most symbols one code has: the literal/length code with its two unused
// symbols 286 and 287.
constexpr uint32_t HUFT_MAX_SYMBOLS = 288;

static HuftEntry symbolEntry(uint32_t symbol, const HuftSymbols& symbols) {
    if (symbol < symbols.plainCount) {
        if (symbol < 256) return HUFT_LITERAL | symbol << 16;
        return HUFT_END_OF_BLOCK;
    }
    uint32_t extra = symbols.extraList[symbol - symbols.plainCount];
    if (extra == HUFT_EXTRA_INVALID) return HUFT_INVALID;
    return uint32_t(symbols.baseList[symbol - symbols.plainCount]) << 16 | extra;
}

// Repeats the root's first filled slots after them, four a step once there
// are four; returns the new count.
static uint32_t doubleRoot(HuftEntry* table, uint32_t filled) {
    if (filled < 4) {
        for (uint32_t slot = 0; slot < filled; ++slot) table[filled + slot] = table[slot];
    } else {
        for (uint32_t slot = 0; slot < filled; slot += 4)
            __builtin_memcpy(table + filled + slot, table + slot, 4 * sizeof(HuftEntry));
    }
    return 2 * filled;
}

int32_t buildHuftTable(HuftEntry* table, uint32_t rootBits, const uint8_t* lengths, uint32_t count,
                       const HuftSymbols& symbols) {
    // left[length]: codes of that length not yet placed.
    uint32_t left[HUFT_MAX_CODE_BITS + 1] = {};
    for (uint32_t symbol = 0; symbol < count; ++symbol) ++left[lengths[symbol]];

    // Kraft: room is the number of unused codes at the current length.
    int32_t room = 1;
    uint32_t longest = 0;
    for (uint32_t length = 1; length <= HUFT_MAX_CODE_BITS; ++length) {
        room = 2 * room - int32_t(left[length]);
        if (room < 0) return HUFT_OVERSUBSCRIBED;
        if (left[length]) longest = length;
    }
    // A single code of length 1 is the one incomplete code Deflate allows,
    // and a code without any codes is taken too: the slots no code reaches
    // decode as invalid.
    if (room > 0) {
        if (longest > 1) return HUFT_INCOMPLETE;
        table[0] = HUFT_INVALID | 1u << 8 | 1;
    }

    // Counting sort of the used symbols by length, then by symbol number.
    uint16_t start[HUFT_MAX_CODE_BITS + 2];
    start[1] = 0;
    for (uint32_t length = 1; length <= HUFT_MAX_CODE_BITS; ++length)
        start[length + 1] = uint16_t(start[length] + left[length]);
    uint16_t sorted[HUFT_MAX_SYMBOLS];
    for (uint32_t symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol]) sorted[start[lengths[symbol]]++] = uint16_t(symbol);

    // The root grows with the codes: while they fit it, it is as wide as the
    // current length, each code takes one slot, and each step to a longer
    // length doubles the slots, which repeats every shorter code in them.
    const uint32_t rootMask = (1u << rootBits) - 1;
    uint32_t filled = 1;            // slots of the root made so far
    HuftEntry* current = table;     // the table being filled: the root, then each sub-table
    uint32_t tableBits = rootBits;
    uint32_t resolved = 0;          // code bits resolved before the current table
    uint32_t used = 1u << rootBits; // slots handed out so far
    uint32_t prefix = ~0u;          // root index of the current sub-table
    uint32_t code = 0;              // the current code, bit-reversed
    const uint16_t* symbol = sorted;
    for (uint32_t length = 1; length <= longest; ++length) {
        if (length <= rootBits) filled = doubleRoot(table, filled);
        while (left[length] > 0) {
            if (length > rootBits && (code & rootMask) != prefix) {
                // A new sub-table: wide enough for this code, widened while
                // the longer codes that share its prefix would fill the room.
                prefix = code & rootMask;
                resolved = rootBits;
                current = table + used;
                tableBits = length - rootBits;
                int32_t free = int32_t(1u << tableBits);
                while (tableBits + rootBits < longest) {
                    free -= int32_t(left[tableBits + rootBits]);
                    if (free <= 0) break;
                    ++tableBits;
                    free *= 2;
                }
                table[prefix] = HUFT_LINK | used << 16 | tableBits << 8 | rootBits;
                used += 1u << tableBits;
            }
            uint32_t bits = length - resolved;
            HuftEntry entry = symbolEntry(*symbol++, symbols) + (bits << 8) + bits;
            if (length <= rootBits) {
                table[code] = entry;
            } else {
                // The code's own bits select every 2^bits-th slot of its table.
                for (uint32_t slot = code >> resolved; slot < (1u << tableBits); slot += 1u << bits)
                    current[slot] = entry;
            }
            --left[length];

            // Next canonical code: increment the bit-reversed code.
            uint32_t bit = 1u << (length - 1);
            while (code & bit) bit >>= 1;
            code = bit ? (code & (bit - 1)) + bit : 0;
        }
    }
    while (filled < (1u << rootBits)) filled = doubleRoot(table, filled);
    return HUFT_OK;
}
