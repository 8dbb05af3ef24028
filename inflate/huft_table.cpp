// The table builder. The codes are canonical (RFC 1951, 3.2.2) and are placed
// shortest first, each bit-reversed because the inflater takes bits from the
// least significant end of its bit buffer. A code that does not fit the root
// continues in sub-tables at multiples of the root width; a sub-table is made
// only as wide as the codes placed in it need, so a long rare code costs a few
// slots rather than a wide table.
#include "inflate/huft_table.h"

#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/fixed_texts.h"

// Per-length counts run to 16 so that a length one above the longest Deflate
// code has a slot during the sub-table widening.
constexpr uint32_t LENGTH_SLOTS = HUFT_MAX_CODE_BITS + 2;

// Allocates a table of 2^width slots plus its header and links it behind the
// last table of the chain. On failure releases the whole chain and aborts.
static HuftEntry* newTable(uint32_t width, HuftEntry* root, HuftEntry*& lastHeader) {
    uint32_t size = ((1u << width) + 1) * uint32_t(sizeof(HuftEntry));
    HuftEntry* header = static_cast<HuftEntry*>(platformAlloc(size));
    if (!header) {
        freeHuftChain(root);
        fatalError(TEXT_NOT_ENOUGH_MEMORY);
    }
    if (lastHeader) lastHeader->link = header + 1;
    lastHeader = header;
    return header + 1;
}

int32_t buildHuftTable(const uint16_t* lengths, uint32_t count, uint32_t plainCount,
                       const uint16_t* baseList, const uint16_t* extraList, HuftEntry*& handle,
                       uint32_t& lookupBits) {
    // n(length): symbols per code length; later completed with filler codes.
    uint32_t lengthCount[LENGTH_SLOTS] = {};
    for (uint32_t symbol = 0; symbol < count; ++symbol) ++lengthCount[lengths[symbol]];
    if (lengthCount[0] == count) {
        handle = nullptr;
        lookupBits = 0;
        return HUFT_OK;
    }

    uint32_t shortest = 1;
    while (lengthCount[shortest] == 0) ++shortest;
    uint32_t longest = HUFT_MAX_CODE_BITS;
    while (lengthCount[longest] == 0) --longest;
    uint32_t width = lookupBits;
    if (width < shortest) width = shortest;
    if (width > longest) width = longest;
    lookupBits = width;

    // Kraft check: room is the number of unused codes at the current length.
    int32_t room = int32_t(1u << shortest);
    for (uint32_t length = shortest; length < longest; ++length, room <<= 1) {
        room -= int32_t(lengthCount[length]);
        if (room < 0) return HUFT_OVERSUBSCRIBED;
    }
    room -= int32_t(lengthCount[longest]);
    if (room < 0) return HUFT_OVERSUBSCRIBED;
    uint32_t spare = uint32_t(room);

    // Counting sort of the used symbols by length, then by symbol number.
    uint32_t start[LENGTH_SLOTS];
    start[1] = 0;
    for (uint32_t length = 1; length < HUFT_MAX_CODE_BITS; ++length)
        start[length + 1] = start[length] + lengthCount[length];
    uint16_t sorted[HUFT_MAX_SYMBOLS];
    for (uint32_t symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] != 0) sorted[start[lengths[symbol]]++] = uint16_t(symbol);
    const uint16_t* nextSymbol = sorted;
    const uint16_t* endSymbol = sorted + (count - lengthCount[0]);
    // The spare codes become filler codes of the longest length, so that every
    // slot of every table gets set; they decode as HUFT_OP_INVALID.
    lengthCount[longest] += spare;

    // Placement state. level is the depth of the current table (-1: none yet),
    // offset the code bits resolved before it (level * width); levelPrefix
    // holds, per level, the code bits below that level's offset shared by all
    // codes in its table, to find the level to go back to.
    HuftEntry* root = nullptr;
    HuftEntry* lastHeader = nullptr;
    HuftEntry* levelTable[HUFT_MAX_CODE_BITS + 1];
    uint32_t levelPrefix[HUFT_MAX_CODE_BITS + 1];
    int32_t level = -1;
    int32_t offset = -int32_t(width);
    HuftEntry* table = nullptr;
    uint32_t tableSize = 0;
    uint32_t code = 0; // the current code, bit-reversed
    levelPrefix[0] = 0;

    for (uint32_t length = shortest; length <= longest; ++length) {
        for (uint32_t left = lengthCount[length]; left-- > 0;) {
            // Make the tables down to the level where this code ends.
            while (int32_t(length) > offset + int32_t(width)) {
                ++level;
                offset += int32_t(width);
                uint32_t limit = longest - uint32_t(offset) < width ? longest - uint32_t(offset) : width;
                // A code that reaches more than one level further gets full
                // tables on the way: a table that holds links is width wide.
                uint32_t tableBits = length - uint32_t(offset);
                if (tableBits > limit) tableBits = limit;
                // Too few codes of this length to fill a table of that width:
                // widen it while the longer codes fill the room left.
                if (tableBits < limit && (1u << tableBits) > left + 1) {
                    uint32_t free = (1u << tableBits) - (left + 1);
                    while (++tableBits < limit) {
                        free <<= 1;
                        if (free <= lengthCount[uint32_t(offset) + tableBits]) break;
                        free -= lengthCount[uint32_t(offset) + tableBits];
                    }
                }
                tableSize = 1u << tableBits;
                table = newTable(tableBits, root, lastHeader);
                if (!root) root = table;
                levelTable[level] = table;
                if (level > 0) {
                    levelPrefix[level] = code;
                    HuftEntry& link = levelTable[level - 1][(code >> (uint32_t(offset) - width)) & ((1u << width) - 1)];
                    link.bits = uint8_t(width);
                    link.operation = uint8_t(HUFT_OP_LITERAL + tableBits);
                    link.link = table;
                }
            }

            HuftEntry entry;
            entry.bits = uint8_t(length - uint32_t(offset));
            entry.link = nullptr;
            if (nextSymbol >= endSymbol) {
                entry.operation = HUFT_OP_INVALID;
            } else if (*nextSymbol < plainCount) {
                entry.operation = *nextSymbol < 256 ? HUFT_OP_LITERAL : HUFT_OP_END_OF_BLOCK;
                entry.value = *nextSymbol++;
            } else {
                entry.operation = uint8_t(extraList[*nextSymbol - plainCount]);
                entry.value = baseList[*nextSymbol - plainCount];
                ++nextSymbol;
            }
            // The code's own bits select every 2^(its bits here)-th slot.
            uint32_t step = 1u << (length - uint32_t(offset));
            for (uint32_t slot = code >> uint32_t(offset); slot < tableSize; slot += step) table[slot] = entry;

            // Next canonical code: increment the bit-reversed code.
            uint32_t bit = 1u << (length - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;
            // Go back up to the level whose prefix the next code still shares.
            while ((code & ((1u << uint32_t(offset)) - 1)) != levelPrefix[level]) {
                --level;
                offset -= int32_t(width);
            }
        }
    }

    handle = root;
    return spare != 0 && longest != 1 ? HUFT_INCOMPLETE : HUFT_OK;
}

void freeHuftChain(HuftEntry* handle) {
    while (handle) {
        HuftEntry* header = handle - 1;
        handle = header->link;
        platformFree(header);
    }
}
