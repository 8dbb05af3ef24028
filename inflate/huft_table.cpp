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

int32_t buildHuftTable(HuftEntry* table, uint32_t& rootBits, const uint8_t* lengths, uint32_t count,
                       const HuftSymbols& symbols) {
    // left[length]: codes of that length not yet placed.
    uint32_t left[HUFT_MAX_CODE_BITS + 1] = {};
    for (uint32_t symbol = 0; symbol < count; ++symbol) ++left[lengths[symbol]];
    uint32_t longest = HUFT_MAX_CODE_BITS;
    while (longest > 0 && left[longest] == 0) --longest;
    if (longest == 0) {
        table[0] = table[1] = HUFT_INVALID | 1u << 8 | 1;
        rootBits = 1;
        return HUFT_OK;
    }

    // Kraft: room is the number of unused codes at the current length.
    int32_t room = 1;
    for (uint32_t length = 1; length <= HUFT_MAX_CODE_BITS; ++length) {
        room = 2 * room - int32_t(left[length]);
        if (room < 0) return HUFT_OVERSUBSCRIBED;
    }
    // A single code of length 1 is the one incomplete code Deflate allows;
    // its sibling decodes as invalid.
    if (room > 0 && longest != 1) return HUFT_INCOMPLETE;

    // Counting sort of the used symbols by length, then by symbol number.
    uint16_t start[HUFT_MAX_CODE_BITS + 2];
    start[1] = 0;
    for (uint32_t length = 1; length <= HUFT_MAX_CODE_BITS; ++length)
        start[length + 1] = uint16_t(start[length] + left[length]);
    uint16_t sorted[HUFT_MAX_SYMBOLS];
    for (uint32_t symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol]) sorted[start[lengths[symbol]]++] = uint16_t(symbol);

    uint32_t root = rootBits < longest ? rootBits : longest;
    rootBits = root;
    const uint32_t rootMask = (1u << root) - 1;
    HuftEntry* current = table; // the table being filled: the root, then each sub-table
    uint32_t tableBits = root;
    uint32_t resolved = 0;      // code bits resolved before the current table
    uint32_t used = 1u << root; // slots handed out so far
    uint32_t prefix = ~0u;      // root index of the current sub-table
    uint32_t code = 0;          // the current code, bit-reversed
    const uint16_t* symbol = sorted;
    for (uint32_t length = 1; length <= longest; ++length) {
        while (left[length] > 0) {
            if (length > root && (code & rootMask) != prefix) {
                // A new sub-table: wide enough for this code, widened while
                // the longer codes that share its prefix would fill the room.
                prefix = code & rootMask;
                resolved = root;
                current = table + used;
                tableBits = length - root;
                int32_t free = int32_t(1u << tableBits);
                while (tableBits + root < longest) {
                    free -= int32_t(left[tableBits + root]);
                    if (free <= 0) break;
                    ++tableBits;
                    free *= 2;
                }
                table[prefix] = HUFT_LINK | used << 16 | tableBits << 8 | root;
                used += 1u << tableBits;
            }
            uint32_t bits = length - resolved;
            HuftEntry entry = symbolEntry(*symbol++, symbols) + (bits << 8) + bits;
            // The code's own bits select every 2^bits-th slot of its table.
            for (uint32_t slot = code >> resolved; slot < (1u << tableBits); slot += 1u << bits) current[slot] = entry;
            --left[length];

            // Next canonical code: increment the bit-reversed code.
            uint32_t bit = 1u << (length - 1);
            while (code & bit) bit >>= 1;
            code = bit ? (code & (bit - 1)) + bit : 0;
        }
    }
    // A single code of length 1 leaves the other slot of its 1-bit root.
    if (code != 0) table[code] = HUFT_INVALID | 1u << 8 | 1;
    return HUFT_OK;
}
