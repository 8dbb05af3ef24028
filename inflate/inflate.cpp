// The Deflate decoder (RFC 1951): block headers, the three block types, the
// 32 KiB ring window and its hand-over to the byte sink.
//
// Input arrives from a byte source, and the decoder
// behaves as if it took one byte through nextByte whenever a field or a table
// lookup needs more bits than it holds: the reader's refills, the end of the
// data and the filler byte that the reader repeats there fall at the same
// points of the stream. It is faster than that picture in three ways:
//
//  - The bit buffer is a machine word: 64 bits on x86-64, 32 on x86, where
//    wider shifts would take register pairs. While the reader's current chunk
//    (or memory block) has at least a word's bytes left, one unaligned word
//    load tops it up to within a byte of full straight from the source's
//    cursor. On x86-64 that is enough for a whole
//    length/distance pair, which then decodes without further checks; on x86
//    each field checks its bits. Only near the end of a chunk does it fall
//    back to nextByte, one byte at a time, exactly when bits are needed; that
//    is where a new chunk is read and where the end of the data is met.
//  - Match copies move a word a step when source and target are at least a
//    word apart and neither wraps around the ring; a distance of 1 fills. A
//    copy never writes past its own end: the ring's bytes beyond it are
//    history that later matches, up to 32768 bytes back, still refer to.
//  - Stored blocks are copied from the source's bytes a run at a time.
//
// The window is handed on only when it is full and at the end of the stream,
// in pieces that fill the sink's 2048-byte buffer exactly; an error
// result ends the stream with the pending window bytes not handed on.
//
// Data errors are results, never aborts. Three cases RFC 1951 leaves open are
// data errors here too: a code that has no codes at all when the block must
// decode with it, a distance that reaches back before the stream's first byte,
// and a damaged stream that runs on over the reader's filler.
#include "inflate/inflate.h"

#include "inflate/huft_table.h"
#include "runtime/abort.h"

InflateStateRecord InflateState;

// ---- Constant tables (RFC 1951, 3.2.5 and 3.2.7) ------------------------------

// The order in which a dynamic block sends its code-length code's lengths.
static const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287. 286 and 287 never occur in a valid stream:
// the extra-bit count HUFT_OP_INVALID makes their slots invalid.
static const uint16_t lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19, 23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint16_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                         3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, HUFT_OP_INVALID, HUFT_OP_INVALID};
static const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                          33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint16_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// bitMask[n] = 2^n - 1.
static const uint16_t bitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
                                     0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

constexpr uint32_t LITERAL_CODES_MAX = 286;
constexpr uint32_t DISTANCE_CODES_MAX = 30;
constexpr uint32_t CODE_LENGTH_CODES = 19;
constexpr uint32_t FIXED_LITERAL_CODES = 288;
constexpr uint32_t FIXED_DISTANCE_CODES = 30;
constexpr uint32_t PLAIN_LITERALS = 257; // literals 0..255 and end-of-block
constexpr uint32_t STORED_LENGTH_MASK = 0xffff;
constexpr uint32_t WINDOW_MASK = INFLATE_WINDOW_SIZE - 1;

// The machine word, for the bit buffer and for copies. The host tests build
// the decoder a second time with TOLVAR_INFLATE_WORD32 to check the x86 form.
#ifdef TOLVAR_INFLATE_WORD32
using Word = uint32_t;
#else
using Word = uintptr_t;
#endif
constexpr uint32_t WORD = sizeof(Word);
constexpr uint32_t WORD_BITS = 8 * WORD;
// Whether a buffer topped up to within a byte of full holds a whole symbol
// (SYMBOL_BITS_MAX below), so that the fast path may decode it unchecked.
constexpr bool WIDE_BUFFER = WORD_BITS >= 64;

// A damaged stream can ask for more bits than its data holds; the reader then
// repeats the last byte without end, and decoding that filler could go on
// producing output for ever. A well-formed stream only ever looks ahead into
// the filler and never consumes any, so once more filler bits have been
// consumed than the classic 32-bit bit buffer holds, the stream is invalid.
constexpr int32_t FILLER_LIMIT_BITS = 32;

// ---- Per-block bookkeeping ------------------------------------------------------

// The tables of the block being decoded live here rather than on the stack, so
// that an abort raised inside the block (a write error, the user's abort, no
// memory for a table) can release them on its way out.
static struct {
    // The streams of the current inflateStream.
    ByteSource* source;
    ByteSink* sink;
    HuftEntry* literalTable;
    HuftEntry* distanceTable;
    HuftEntry* codeLengthTable;
    // Bytes shifted in after the reader reported the end of the data.
    int32_t fillerBytes;
    // Set once the window has been filled: from then on every distance up to
    // 32768 reaches bytes of this stream; before, only those up to windowPos.
    bool windowWrapped;
} Decoder;

static void releaseBlockTables() {
    freeHuftChain(Decoder.literalTable);
    freeHuftChain(Decoder.distanceTable);
    freeHuftChain(Decoder.codeLengthTable);
    Decoder.literalTable = nullptr;
    Decoder.distanceTable = nullptr;
    Decoder.codeLengthTable = nullptr;
}

// ---- Word access ------------------------------------------------------------------

// Both targets (x86 and x86-64) are little-endian and allow unaligned access;
// the compiler turns these fixed-size copies into single moves.
// The decoding loop's own steps. The program is built for size, which makes
// each of them a call per symbol: on x86-64 those calls were about a fifth of
// the time of a large inflation, and they are inlined whatever the
// optimisation level. On x86 the program's size budget comes first (inlined,
// they would cost about 200 bytes) and the compiler decides.
#if defined(TOLVAR_INFLATE_WORD32) || UINTPTR_MAX <= 0xFFFFFFFFu
#define DECODE_STEP inline
#else
#define DECODE_STEP inline __attribute__((always_inline))
#endif

static inline Word loadWord(const uint8_t* p) {
    Word v;
    __builtin_memcpy(&v, p, WORD);
    return v;
}

static inline void storeWord(uint8_t* p, Word v) { __builtin_memcpy(p, &v, WORD); }

// Copy between ranges that do not overlap (stored data into the window, the
// window into the output buffer), four words a step on x86-64; one on x86,
// where the four would not fit in the registers.
static void copyApart(uint8_t* target, const uint8_t* source, uint32_t count) {
    for (; WIDE_BUFFER && count >= 4 * WORD; count -= 4 * WORD, target += 4 * WORD, source += 4 * WORD) {
        Word a = loadWord(source), b = loadWord(source + WORD);
        Word c = loadWord(source + 2 * WORD), d = loadWord(source + 3 * WORD);
        storeWord(target, a);
        storeWord(target + WORD, b);
        storeWord(target + 2 * WORD, c);
        storeWord(target + 3 * WORD, d);
    }
    for (; count >= WORD; count -= WORD, target += WORD, source += WORD) storeWord(target, loadWord(source));
    while (count-- > 0) *target++ = *source++;
}

// ---- Bit input ---------------------------------------------------------------------

// The bit buffer, and a copy of the reader's position. The decoding functions
// keep them in a local BitInput so that they stay in registers (the window's
// byte stores could otherwise alias them), and store them back before they
// return or hand over to nextByte.
// Invariant: bits of buffer above count are zero or equal to the input bits
// that follow, so that topping up by OR is always right.
struct BitInput {
    Word buffer;
    uint32_t count;
    const uint8_t* cursor;
    int32_t available;
};

static inline BitInput loadBits() {
    const ByteSource& source = *Decoder.source;
    return BitInput{Word(InflateState.bitBuffer), InflateState.bitCount, source.cursor, source.available};
}

static inline void storeBits(const BitInput& bits) {
    InflateState.bitBuffer = bits.buffer;
    InflateState.bitCount = bits.count;
    ByteSource& source = *Decoder.source;
    if (bits.cursor != source.cursor) {
        // Taken without nextByte: the reader's slot still gets the last byte.
        InflateState.lastByte = bits.cursor[-1];
        source.cursor = bits.cursor;
        source.available = bits.available;
    }
}

// The byte-at-a-time path: takes bytes through nextByte until n bits are
// there. Near the end of a chunk it reads the next one; at the end of the data
// it shifts in the repeated last byte, and fails once the stream has consumed
// more filler than it may.
static __attribute__((noinline)) bool needSlowly(uint32_t n) {
    while (InflateState.bitCount < n) {
        if (nextByte(*Decoder.source, InflateState.lastByte) == 0) {
            if (Decoder.fillerBytes * 8 - int32_t(InflateState.bitCount) > FILLER_LIMIT_BITS) return false;
            ++Decoder.fillerBytes;
        }
        InflateState.bitBuffer |= Word(InflateState.lastByte) << InflateState.bitCount;
        InflateState.bitCount += 8;
    }
    return true;
}

// Tops the buffer up to within a byte of full (56..63 bits, or 24..31) with as
// many whole bytes as fit; the reader must have a word's bytes at hand.
static DECODE_STEP void refillWord(BitInput& bits) {
    bits.buffer |= loadWord(bits.cursor) << bits.count;
    uint32_t bytes = (WORD_BITS - 1 - bits.count) >> 3;
    bits.count += bytes * 8;
    bits.cursor += bytes;
    bits.available -= int32_t(bytes);
}

// Makes at least n (at most 16) bits available; false when the stream runs on
// over filler.
static inline bool need(BitInput& bits, uint32_t n) {
    if (bits.count >= n) return true;
    if (bits.available >= int32_t(WORD)) {
        refillWord(bits);
        return true;
    }
    storeBits(bits);
    bool ok = needSlowly(n);
    bits = loadBits();
    return ok;
}

static DECODE_STEP uint32_t peek(const BitInput& bits, uint32_t n) { return uint32_t(bits.buffer) & bitMask[n]; }

static DECODE_STEP void drop(BitInput& bits, uint32_t n) {
    bits.buffer >>= n;
    bits.count -= n;
}

static DECODE_STEP uint32_t take(BitInput& bits, uint32_t n) {
    uint32_t value = peek(bits, n);
    drop(bits, n);
    return value;
}

// ---- Window --------------------------------------------------------------------------

// Hands window[0..n) to the sink in pieces that fill its 2048-byte buffer.
static void flushWindow(uint32_t n) {
    ByteSink& sink = *Decoder.sink;
    const uint8_t* source = InflateState.window;
    while (n > 0) {
        uint32_t piece = OUTPUT_BUFFER_SIZE - uint32_t(sink.count);
        if (piece > n) piece = n;
        copyApart(sink.cursor, source, piece);
        sink.cursor += piece;
        sink.count += int32_t(piece);
        source += piece;
        n -= piece;
        if (uint32_t(sink.count) == OUTPUT_BUFFER_SIZE) sink.flush(sink);
    }
}

// Called when the window position has reached the end: the full window goes
// out and the position starts again at 0.
static void windowFull() {
    Decoder.windowWrapped = true;
    InflateState.windowPos = INFLATE_WINDOW_SIZE;
    flushWindow(INFLATE_WINDOW_SIZE);
    InflateState.windowPos = 0;
}

// Copies a match piece by piece, each piece up to the nearer end of the ring:
// the general case, for matches whose source or target wraps around the end.
// Returns the new position.
static __attribute__((noinline)) uint32_t copyMatchAroundRing(uint32_t pos, uint32_t length, uint32_t distance) {
    uint8_t* window = InflateState.window;
    uint32_t source = (pos - distance) & WINDOW_MASK;
    while (length > 0) {
        uint32_t further = source > pos ? source : pos;
        uint32_t piece = INFLATE_WINDOW_SIZE - further;
        if (piece > length) piece = length;
        length -= piece;
        for (uint32_t i = 0; i < piece; ++i) window[pos + i] = window[source + i];
        pos += piece;
        source = (source + piece) & WINDOW_MASK;
        if (pos == INFLATE_WINDOW_SIZE) pos = 0, windowFull();
    }
    return pos;
}

// Copies length (3..258) bytes from distance back to pos, with the result of
// a byte-wise forward copy: where the match overlaps itself, the bytes just
// written repeat. Returns the new position.
static DECODE_STEP uint32_t copyMatch(uint32_t pos, uint32_t length, uint32_t distance) {
    uint32_t source = (pos - distance) & WINDOW_MASK;
    if (pos + length > INFLATE_WINDOW_SIZE || source + length > INFLATE_WINDOW_SIZE)
        return copyMatchAroundRing(pos, length, distance);
    // Neither side wraps. The source lies behind the target, or (reaching
    // into the ring's older lap) ahead of it; apart is how far.
    uint8_t* target = InflateState.window + pos;
    const uint8_t* from = InflateState.window + source;
    uint32_t apart = source < pos ? distance : source - pos;
    if (apart >= WORD && length >= WORD) {
        // Whole words, then one last word that ends at the match's end. The
        // last word rewrites bytes already written, with their final values:
        // a word read never meets a byte written by the same copy unless that
        // byte is already final.
        uint32_t i = 0;
        for (; i + WORD <= length; i += WORD) storeWord(target + i, loadWord(from + i));
        if (i < length) storeWord(target + length - WORD, loadWord(from + length - WORD));
    } else if (apart >= 4 && length >= 4 && length < WORD) {
        // 4..7 bytes: a first and a last half-word, overlapping likewise.
        uint32_t head, tail;
        __builtin_memcpy(&head, from, 4);
        __builtin_memcpy(target, &head, 4);
        __builtin_memcpy(&tail, from + length - 4, 4);
        __builtin_memcpy(target + length - 4, &tail, 4);
    } else if (source < pos && distance == 1) {
        Word pattern = Word(0x0101010101010101ull) * *from;
        uint32_t i = 0;
        for (; i + WORD <= length; i += WORD) storeWord(target + i, pattern);
        for (; i < length; ++i) target[i] = uint8_t(pattern);
    } else {
        // A short period: byte by byte repeats the bytes just written.
        for (uint32_t i = 0; i < length; ++i) target[i] = from[i];
    }
    pos += length;
    if (pos == INFLATE_WINDOW_SIZE) pos = 0, windowFull();
    return pos;
}

// ---- Huffman-coded data --------------------------------------------------------------

// The codes of one Huffman-coded block, with their root widths and masks.
struct BlockCodes {
    const HuftEntry* literalTable;
    const HuftEntry* distanceTable;
    uint32_t literalWidth;
    uint32_t distanceWidth;
    Word literalMask;
    Word distanceMask;
};

enum StepResult { STEP_MORE, STEP_END_OF_BLOCK, STEP_INVALID };

// The most bits one symbol can take: a 15-bit literal/length code, 5 extra
// bits, a 15-bit distance code and 13 extra bits. A buffer topped up to at
// least this many needs no further checks until the symbol is done.
constexpr uint32_t SYMBOL_BITS_MAX = 48;

template <bool Careful> static inline bool ensure(BitInput& bits, uint32_t n) { return !Careful || need(bits, n); }

// Follows link slots from a root slot to the slot of the code, consuming the
// bits of each level; null on a code that no symbol has.
template <bool Careful> static DECODE_STEP const HuftEntry* resolveCode(BitInput& bits, const HuftEntry* slot) {
    while (slot->operation > HUFT_OP_LITERAL) {
        if (slot->operation == HUFT_OP_INVALID) return nullptr;
        drop(bits, slot->bits);
        uint32_t width = slot->operation - HUFT_OP_LITERAL;
        if (!ensure<Careful>(bits, width)) return nullptr;
        slot = &slot->link[peek(bits, width)];
    }
    drop(bits, slot->bits);
    return slot;
}

// Decodes one literal, length/distance pair or end-of-block. Careful: every
// field checks its bits (near the end of a chunk or of the data); otherwise
// the caller has topped the buffer up to SYMBOL_BITS_MAX.
template <bool Careful> static DECODE_STEP StepResult decodeStep(BitInput& bits, uint32_t& pos, const BlockCodes& codes) {
    if (!ensure<Careful>(bits, codes.literalWidth)) return STEP_INVALID;
    const HuftEntry* slot = resolveCode<Careful>(bits, &codes.literalTable[bits.buffer & codes.literalMask]);
    if (!slot) return STEP_INVALID;
    if (slot->operation == HUFT_OP_LITERAL) {
        InflateState.window[pos++] = uint8_t(slot->value);
        if (pos == INFLATE_WINDOW_SIZE) pos = 0, windowFull();
        return STEP_MORE;
    }
    if (slot->operation == HUFT_OP_END_OF_BLOCK) return STEP_END_OF_BLOCK;

    uint32_t extra = slot->operation;
    if (!ensure<Careful>(bits, extra)) return STEP_INVALID;
    uint32_t length = slot->value + take(bits, extra);

    // A code without any distance codes has nothing to look up.
    if (!codes.distanceTable) return STEP_INVALID;
    if (!ensure<Careful>(bits, codes.distanceWidth)) return STEP_INVALID;
    slot = resolveCode<Careful>(bits, &codes.distanceTable[bits.buffer & codes.distanceMask]);
    if (!slot) return STEP_INVALID;
    extra = slot->operation;
    if (!ensure<Careful>(bits, extra)) return STEP_INVALID;
    uint32_t distance = slot->value + take(bits, extra);

    // A distance before the stream's first byte would copy whatever an
    // earlier stream left in the window: the stream is damaged.
    if (distance > pos && !Decoder.windowWrapped) return STEP_INVALID;
    pos = copyMatch(pos, length, distance);
    return STEP_MORE;
}

// Decodes literals and length/distance pairs until end-of-block: INFLATE_OK,
// or INFLATE_ERR_DATA on an invalid code, a length without a distance code, a
// distance too far back, or input that ran on over filler. A lookup always
// reads the table's full width, which near the end of the data may lie beyond
// the last byte.
static int32_t decodeSymbols(const HuftEntry* literalTable, const HuftEntry* distanceTable, uint32_t literalWidth,
                             uint32_t distanceWidth) {
    const BlockCodes codes = {literalTable, distanceTable, literalWidth, distanceWidth, bitMask[literalWidth],
                              bitMask[distanceWidth]};
    BitInput bits = loadBits();
    uint32_t pos = InflateState.windowPos;
    StepResult step;
    do {
        if (WIDE_BUFFER && bits.available >= int32_t(WORD)) {
            if (bits.count < SYMBOL_BITS_MAX) refillWord(bits);
            step = decodeStep<!WIDE_BUFFER>(bits, pos, codes);
        } else {
            step = decodeStep<true>(bits, pos, codes);
        }
    } while (step == STEP_MORE);
    storeBits(bits);
    InflateState.windowPos = pos;
    return step == STEP_END_OF_BLOCK ? INFLATE_OK : INFLATE_ERR_DATA;
}

// ---- Blocks ------------------------------------------------------------------------------

// Stored: LEN and its complement NLEN on a byte boundary, then LEN bytes.
static int32_t copyStoredBlock() {
    BitInput bits = loadBits();
    take(bits, bits.count & 7);
    if (!need(bits, 16)) return storeBits(bits), INFLATE_ERR_DATA;
    uint32_t length = take(bits, 16);
    if (!need(bits, 16)) return storeBits(bits), INFLATE_ERR_DATA;
    if (length != (~peek(bits, 16) & STORED_LENGTH_MASK)) return storeBits(bits), INFLATE_ERR_DATA;
    take(bits, 16);

    uint32_t pos = InflateState.windowPos;
    while (length > 0) {
        uint32_t room = INFLATE_WINDOW_SIZE - pos;
        if (bits.count == 0 && bits.available > 0) {
            // Nothing buffered: copy a run straight from the reader. The bit
            // buffer's look-ahead is stale after that and is cleared.
            uint32_t run = uint32_t(bits.available);
            if (run > length) run = length;
            if (run > room) run = room;
            copyApart(InflateState.window + pos, bits.cursor, run);
            bits.cursor += run;
            bits.available -= int32_t(run);
            bits.buffer = 0;
            pos += run;
            length -= run;
        } else {
            if (!need(bits, 8)) {
                storeBits(bits);
                InflateState.windowPos = pos;
                return INFLATE_ERR_DATA;
            }
            InflateState.window[pos++] = uint8_t(take(bits, 8));
            --length;
        }
        if (pos == INFLATE_WINDOW_SIZE) pos = 0, windowFull();
    }
    storeBits(bits);
    InflateState.windowPos = pos;
    return INFLATE_OK;
}

// Fixed: the codes of RFC 1951, 3.2.6, built afresh for each block.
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
    // Codes 30 and 31 have no symbol: this code is incomplete by design.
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

// Builds one code of a dynamic block, which must be complete (or a single
// code of length 1): HUFT_INCOMPLETE releases the tables at once.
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

// Reads the literal/length and distance code lengths of a dynamic block, sent
// with the code-length code, into one list: a repeat may run on from the one
// into the other, but not past its end.
static int32_t readCodeLengths(BitInput& bits, uint16_t* lengths, uint32_t total, uint32_t width) {
    const HuftEntry* table = Decoder.codeLengthTable;
    uint32_t filled = 0;
    uint32_t previous = 0;
    while (filled < total) {
        if (!need(bits, width)) return INFLATE_ERR_DATA;
        const HuftEntry& slot = table[peek(bits, width)];
        if (slot.operation == HUFT_OP_INVALID) return INFLATE_ERR_DATA;
        drop(bits, slot.bits);
        uint32_t symbol = slot.value;
        if (symbol < 16) {
            lengths[filled++] = uint16_t(symbol);
            previous = symbol;
            continue;
        }
        // 16: the previous length 3..6 times; 17: zeros 3..10 times; 18:
        // zeros 11..138 times.
        uint32_t repeatBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (!need(bits, repeatBits)) return INFLATE_ERR_DATA;
        uint32_t repeat = (symbol == 18 ? 11 : 3) + take(bits, repeatBits);
        uint32_t value = symbol == 16 ? previous : 0;
        if (filled + repeat > total) return INFLATE_ERR_DATA;
        while (repeat-- > 0) lengths[filled++] = uint16_t(value);
        previous = value;
    }
    return INFLATE_OK;
}

// Dynamic: the header sends three codes; all must be complete.
static int32_t decodeDynamicBlock() {
    BitInput bits = loadBits();
    if (!need(bits, 5)) return storeBits(bits), INFLATE_ERR_DATA;
    uint32_t literalCount = 257 + take(bits, 5);
    if (!need(bits, 5)) return storeBits(bits), INFLATE_ERR_DATA;
    uint32_t distanceCount = 1 + take(bits, 5);
    if (!need(bits, 4)) return storeBits(bits), INFLATE_ERR_DATA;
    uint32_t codeLengthCount = 4 + take(bits, 4);
    if (literalCount > LITERAL_CODES_MAX || distanceCount > DISTANCE_CODES_MAX)
        return storeBits(bits), INFLATE_ERR_DATA;

    uint16_t lengths[LITERAL_CODES_MAX + DISTANCE_CODES_MAX];
    for (uint32_t i = 0; i < CODE_LENGTH_CODES; ++i) {
        uint32_t length = 0;
        if (i < codeLengthCount) {
            if (!need(bits, 3)) return storeBits(bits), INFLATE_ERR_DATA;
            length = take(bits, 3);
        }
        lengths[codeLengthOrder[i]] = uint16_t(length);
    }
    storeBits(bits);
    uint32_t codeLengthWidth = CODE_LENGTH_LOOKUP_BITS;
    int32_t result = buildDynamicCode(lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr,
                                      Decoder.codeLengthTable, codeLengthWidth);
    if (result != HUFT_OK) return result;
    // Without any code-length codes nothing can be read.
    if (!Decoder.codeLengthTable) return INFLATE_ERR_DATA;

    bits = loadBits();
    result = readCodeLengths(bits, lengths, literalCount + distanceCount, codeLengthWidth);
    storeBits(bits);
    releaseBlockTables();
    if (result != INFLATE_OK) return result;

    uint32_t literalWidth = LITERAL_LOOKUP_BITS;
    result = buildDynamicCode(lengths, literalCount, PLAIN_LITERALS, lengthBase, lengthExtra, Decoder.literalTable,
                              literalWidth);
    if (result != HUFT_OK) return result;
    uint32_t distanceWidth = DISTANCE_LOOKUP_BITS;
    result = buildDynamicCode(lengths + literalCount, distanceCount, 0, distanceBase, distanceExtra,
                              Decoder.distanceTable, distanceWidth);
    // Without any literal/length codes there is nothing to decode with.
    if (result == HUFT_OK && !Decoder.literalTable) result = INFLATE_ERR_DATA;
    if (result == HUFT_OK)
        result = decodeSymbols(Decoder.literalTable, Decoder.distanceTable, literalWidth, distanceWidth);
    releaseBlockTables();
    return result;
}

// Reads one block header and decodes the block; isFinal reports its final bit.
static int32_t decodeBlock(bool& isFinal) {
    BitInput bits = loadBits();
    bool ok = need(bits, 3);
    uint32_t header = take(bits, 3);
    storeBits(bits);
    if (!ok) return INFLATE_ERR_DATA;
    isFinal = (header & 1) != 0;
    switch (header >> 1) {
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

int32_t inflateStream(ByteSource& source, ByteSink& sink) {
    Decoder.source = &source;
    Decoder.sink = &sink;
    InflateState.windowPos = 0;
    InflateState.bitBuffer = 0;
    InflateState.bitCount = 0;
    Decoder.fillerBytes = 0;
    Decoder.windowWrapped = false;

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
