// The Deflate decoder (RFC 1951): block headers, the three block types, the
// 32 KiB ring window and its hand-over to ExtractOutput. Input comes one byte
// at a time through nextByte; at the end of the data the reader repeats the
// last byte, which lets the final table lookup of a stream read past its end.
#include "inflate/inflate.h"

#include "base/bytes.h"
#include "container/abort.h"
#include "extract/archive_input.h"
#include "extract/extract_output.h"
#include "inflate/huft_table.h"

InflateStateRecord InflateState;

// ---- Constant tables (RFC 1951, 3.2.5 and 3.2.7) ---------------------------

// The order in which a dynamic block sends its code-length code's lengths.
static const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287. 286 and 287 are not valid in a stream:
// their extra-bit count HUFT_OP_INVALID makes their slots invalid.
static const uint16_t lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19, 23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint16_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                         3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, HUFT_OP_INVALID, HUFT_OP_INVALID};
static const uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                          193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint16_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static const uint16_t bitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
                                     0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

constexpr uint32_t LITERAL_CODES_MAX = 286;
constexpr uint32_t DISTANCE_CODES_MAX = 30;
constexpr uint32_t CODE_LENGTH_CODES = 19;
constexpr uint32_t FIXED_LITERAL_CODES = 288;
constexpr uint32_t FIXED_DISTANCE_CODES = 30;
constexpr uint32_t PLAIN_LITERALS = 257; // literals 0..255 and end-of-block
constexpr uint16_t STORED_LENGTH_MASK = 0xffff;

// A damaged stream can ask for more bits than its data holds; the reader then
// repeats the last byte without end. A well-formed stream only ever peeks at
// such filler and never consumes it, so once more filler than the original
// 32-bit bit buffer could hold has actually been consumed, the stream is
// treated as invalid data rather than decoded on for ever.
constexpr int32_t FILLER_LIMIT_BITS = 32;

// ---- Per-stream and per-block bookkeeping ----------------------------------

// The tables of the block being decoded live here rather than on the stack so
// that an abort raised inside the block (a write error, the user's abort, no
// memory for a table) can release them on its way out.
static struct {
    HuftEntry* literalTable;
    HuftEntry* distanceTable;
    HuftEntry* codeLengthTable;
    // Bytes shifted in after the reader reported the end of the data.
    int32_t fillerBytes;
} Decoder;

static void releaseBlockTables() {
    freeHuftChain(Decoder.literalTable);
    freeHuftChain(Decoder.distanceTable);
    freeHuftChain(Decoder.codeLengthTable);
    Decoder.literalTable = nullptr;
    Decoder.distanceTable = nullptr;
    Decoder.codeLengthTable = nullptr;
}

// ---- Bit input --------------------------------------------------------------

// Makes at least n (<= 16) bits available. False when the stream has run on
// over filler bits beyond the limit.
static bool need(uint32_t n) {
    while (InflateState.bitCount < n) {
        if (nextByte(InflateState.lastByte) == 0) {
            int32_t consumed = Decoder.fillerBytes * 8 - int32_t(InflateState.bitCount);
            if (consumed > FILLER_LIMIT_BITS) return false;
            ++Decoder.fillerBytes;
        }
        InflateState.bitBuffer |= uint64_t(InflateState.lastByte) << InflateState.bitCount;
        InflateState.bitCount += 8;
    }
    return true;
}

static uint32_t take(uint32_t n) {
    uint32_t value = uint32_t(InflateState.bitBuffer) & bitMask[n];
    InflateState.bitBuffer >>= n;
    InflateState.bitCount -= n;
    return value;
}

static uint32_t peek(uint32_t n) { return uint32_t(InflateState.bitBuffer) & bitMask[n]; }

// ---- Window -----------------------------------------------------------------

// Hands window[0..n) to ExtractOutput in pieces that fill its 2048-byte buffer.
static void flushWindow(uint32_t n) {
    const uint8_t* source = InflateState.window;
    while (n > 0) {
        uint32_t piece = OUTPUT_BUFFER_SIZE - uint32_t(ExtractOutput.count);
        if (piece > n) piece = n;
        copyBytes(ExtractOutput.cursor, source, piece);
        ExtractOutput.cursor += piece;
        ExtractOutput.count += int32_t(piece);
        source += piece;
        n -= piece;
        if (uint32_t(ExtractOutput.count) == OUTPUT_BUFFER_SIZE) flushOutput();
    }
}

static void putByte(uint8_t byte) {
    InflateState.window[InflateState.windowPos++] = byte;
    if (InflateState.windowPos == INFLATE_WINDOW_SIZE) {
        flushWindow(INFLATE_WINDOW_SIZE);
        InflateState.windowPos = 0;
    }
}

// ---- Huffman-coded data -----------------------------------------------------

// Looks up the next code in table (root width rootBits), following links into
// sub-tables, and consumes it. Null on an invalid code or runaway input.
static const HuftEntry* decodeCode(const HuftEntry* table, uint32_t rootBits) {
    if (!need(rootBits)) return nullptr;
    const HuftEntry* slot = &table[peek(rootBits)];
    while (slot->operation > HUFT_OP_LITERAL) {
        if (slot->operation == HUFT_OP_INVALID) return nullptr;
        take(slot->bits);
        uint32_t width = slot->operation - HUFT_OP_LITERAL;
        if (!need(width)) return nullptr;
        slot = &slot->link[peek(width)];
    }
    take(slot->bits);
    return slot;
}

static int32_t decodeSymbols(const HuftEntry* literalTable, const HuftEntry* distanceTable, uint32_t literalWidth,
                             uint32_t distanceWidth) {
    for (;;) {
        const HuftEntry* slot = decodeCode(literalTable, literalWidth);
        if (!slot) return INFLATE_ERR_DATA;
        if (slot->operation == HUFT_OP_LITERAL) {
            putByte(uint8_t(slot->value));
            continue;
        }
        if (slot->operation == HUFT_OP_END_OF_BLOCK) return INFLATE_OK;

        uint32_t extra = slot->operation;
        if (!need(extra)) return INFLATE_ERR_DATA;
        uint32_t length = slot->value + take(extra);
        // A length with no distance code to follow it cannot be decoded.
        if (!distanceTable) return INFLATE_ERR_DATA;
        slot = decodeCode(distanceTable, distanceWidth);
        if (!slot) return INFLATE_ERR_DATA;
        extra = slot->operation;
        if (!need(extra)) return INFLATE_ERR_DATA;
        uint32_t distance = slot->value + take(extra);

        // The source may reach before the stream's start: the window keeps
        // whatever it held, and that is copied.
        uint32_t source = (InflateState.windowPos - distance) & 0xffff;
        while (length > 0) {
            source &= INFLATE_WINDOW_SIZE - 1;
            uint32_t further = source > InflateState.windowPos ? source : InflateState.windowPos;
            uint32_t piece = INFLATE_WINDOW_SIZE - further;
            if (piece > length) piece = length;
            length -= piece;
            // One byte at a time: an overlapping copy repeats what it just wrote.
            uint8_t* window = InflateState.window;
            uint32_t target = InflateState.windowPos;
            for (uint32_t i = 0; i < piece; ++i) window[target++] = window[source++];
            InflateState.windowPos = target;
            if (InflateState.windowPos == INFLATE_WINDOW_SIZE) {
                flushWindow(INFLATE_WINDOW_SIZE);
                InflateState.windowPos = 0;
            }
        }
    }
}

// ---- Blocks -------------------------------------------------------------------

static int32_t copyStoredBlock() {
    take(InflateState.bitCount & 7);
    if (!need(16)) return INFLATE_ERR_DATA;
    uint32_t length = take(16);
    if (!need(16)) return INFLATE_ERR_DATA;
    if (length != (~peek(16) & STORED_LENGTH_MASK)) return INFLATE_ERR_DATA;
    take(16);
    while (length-- > 0) {
        if (!need(8)) return INFLATE_ERR_DATA;
        putByte(uint8_t(take(8)));
    }
    return INFLATE_OK;
}

static int32_t decodeFixedBlock() {
    uint16_t lengths[FIXED_LITERAL_CODES];
    uint32_t symbol = 0;
    for (; symbol < 144; ++symbol) lengths[symbol] = 8;
    for (; symbol < 256; ++symbol) lengths[symbol] = 9;
    for (; symbol < 280; ++symbol) lengths[symbol] = 7;
    for (; symbol < FIXED_LITERAL_CODES; ++symbol) lengths[symbol] = 8;
    uint32_t literalWidth = FIXED_LITERAL_LOOKUP_BITS;
    int32_t result = buildHuftTable(lengths, FIXED_LITERAL_CODES, PLAIN_LITERALS, lengthBase, lengthExtra,
                                    Decoder.literalTable, literalWidth);
    if (result != HUFT_OK) return result;

    for (symbol = 0; symbol < FIXED_DISTANCE_CODES; ++symbol) lengths[symbol] = 5;
    uint32_t distanceWidth = FIXED_DISTANCE_LOOKUP_BITS;
    // Codes 30 and 31 have no symbol: the code is incomplete by design.
    result = buildHuftTable(lengths, FIXED_DISTANCE_CODES, 0, distanceBase, distanceExtra, Decoder.distanceTable,
                            distanceWidth);
    if (result > HUFT_INCOMPLETE) {
        releaseBlockTables();
        return result;
    }
    result = decodeSymbols(Decoder.literalTable, Decoder.distanceTable, literalWidth, distanceWidth);
    releaseBlockTables();
    return result;
}

// Builds the tables of a dynamic block's code. HUFT_INCOMPLETE releases them
// and reads as invalid data; a code without any codes gives a null table.
static int32_t buildDynamicCode(const uint16_t* lengths, uint32_t count, uint32_t plainCount,
                                const uint16_t* baseList, const uint16_t* extraList, HuftEntry*& table,
                                uint32_t& width) {
    int32_t result = buildHuftTable(lengths, count, plainCount, baseList, extraList, table, width);
    if (result == HUFT_INCOMPLETE) {
        freeHuftChain(table);
        table = nullptr;
    }
    return result;
}

static int32_t decodeDynamicBlock() {
    if (!need(5)) return INFLATE_ERR_DATA;
    uint32_t literalCount = 257 + take(5);
    if (!need(5)) return INFLATE_ERR_DATA;
    uint32_t distanceCount = 1 + take(5);
    if (!need(4)) return INFLATE_ERR_DATA;
    uint32_t codeLengthCount = 4 + take(4);
    if (literalCount > LITERAL_CODES_MAX || distanceCount > DISTANCE_CODES_MAX) return INFLATE_ERR_DATA;

    uint16_t lengths[LITERAL_CODES_MAX + DISTANCE_CODES_MAX];
    for (uint32_t i = 0; i < CODE_LENGTH_CODES; ++i) {
        uint32_t length = 0;
        if (i < codeLengthCount) {
            if (!need(3)) return INFLATE_ERR_DATA;
            length = take(3);
        }
        lengths[codeLengthOrder[i]] = uint16_t(length);
    }
    uint32_t codeLengthWidth = CODE_LENGTH_LOOKUP_BITS;
    int32_t result = buildDynamicCode(lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr,
                                      Decoder.codeLengthTable, codeLengthWidth);
    if (result != HUFT_OK) return result;
    if (!Decoder.codeLengthTable) return INFLATE_ERR_DATA;

    // The literal/length and distance lengths form one list: a repeat may run
    // on from the one into the other.
    uint32_t total = literalCount + distanceCount;
    uint32_t filled = 0;
    uint32_t previous = 0;
    while (filled < total) {
        if (!need(codeLengthWidth)) {
            releaseBlockTables();
            return INFLATE_ERR_DATA;
        }
        const HuftEntry& slot = Decoder.codeLengthTable[peek(codeLengthWidth)];
        if (slot.operation == HUFT_OP_INVALID) {
            releaseBlockTables();
            return INFLATE_ERR_DATA;
        }
        take(slot.bits);
        uint32_t symbol = slot.value;
        if (symbol < 16) {
            lengths[filled++] = uint16_t(symbol);
            previous = symbol;
            continue;
        }
        uint32_t repeat;
        uint32_t value = 0;
        bool ok;
        if (symbol == 16) {
            ok = need(2);
            repeat = 3 + take(2);
            value = previous;
        } else if (symbol == 17) {
            ok = need(3);
            repeat = 3 + take(3);
        } else {
            ok = need(7);
            repeat = 11 + take(7);
        }
        if (!ok || filled + repeat > total) {
            releaseBlockTables();
            return INFLATE_ERR_DATA;
        }
        previous = value;
        while (repeat-- > 0) lengths[filled++] = uint16_t(value);
    }
    releaseBlockTables();

    uint32_t literalWidth = LITERAL_LOOKUP_BITS;
    result = buildDynamicCode(lengths, literalCount, PLAIN_LITERALS, lengthBase, lengthExtra, Decoder.literalTable,
                              literalWidth);
    if (result != HUFT_OK) return result;
    uint32_t distanceWidth = DISTANCE_LOOKUP_BITS;
    result = buildDynamicCode(lengths + literalCount, distanceCount, 0, distanceBase, distanceExtra,
                              Decoder.distanceTable, distanceWidth);
    if (result != HUFT_OK) {
        releaseBlockTables();
        return result;
    }
    // Every literal/length length 0: there is nothing to decode with.
    if (!Decoder.literalTable) {
        releaseBlockTables();
        return INFLATE_ERR_DATA;
    }
    result = decodeSymbols(Decoder.literalTable, Decoder.distanceTable, literalWidth, distanceWidth);
    releaseBlockTables();
    return result;
}

static int32_t decodeBlock(bool& isFinal) {
    if (!need(1)) return INFLATE_ERR_DATA;
    isFinal = take(1) != 0;
    if (!need(2)) return INFLATE_ERR_DATA;
    switch (take(2)) {
    case 0: return copyStoredBlock();
    case 1: return decodeFixedBlock();
    case 2: return decodeDynamicBlock();
    default: return INFLATE_ERR_FORMAT;
    }
}

static int32_t decodeBlocks() {
    bool isFinal = false;
    do {
        int32_t result = decodeBlock(isFinal);
        if (result != INFLATE_OK) return result;
    } while (!isFinal);
    return INFLATE_OK;
}

int32_t inflateStream() {
    InflateState.windowPos = 0;
    InflateState.bitBuffer = 0;
    InflateState.bitCount = 0;
    Decoder.fillerBytes = 0;

    // An abort raised inside a block passes through here to release the
    // block's tables; the window and the bit state stay as they are.
    AbortFrame frame;
    if (ARM_ABORT_FRAME(frame) != 0) {
        releaseBlockTables();
        leaveAbortFrame(&frame);
        raiseAbort(abortCode);
    }
    int32_t result = decodeBlocks();
    leaveAbortFrame(&frame);
    if (result != INFLATE_OK) return result;
    flushWindow(InflateState.windowPos);
    return INFLATE_OK;
}
