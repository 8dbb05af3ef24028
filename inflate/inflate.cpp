// The Deflate decoder (RFC 1951): block headers, the three block types, the
// window and its hand-over to the byte sink.
//
// Input arrives from a byte source, and the decoder behaves as if it took one
// byte through nextByte whenever a field or a table lookup needs more bits
// than it holds: the source's refills, the end of the data and the filler
// byte that the source repeats there fall at the same points of the stream.
// It is faster than that picture in these ways:
//
//  - The bit buffer is a machine word: 64 bits on x86-64, 32 on x86. While
//    the source's current run (a chunk of the archive, or a block in memory)
//    has FAST_INPUT_BYTES left, each symbol starts with one unaligned word
//    load that tops the buffer up straight from the source's cursor, without
//    a branch. On x86-64 that holds a whole literal/length and distance with
//    their extra bits, and a loop of its own (decodeFastLoop) decodes them;
//    on x86 the distance tops it up again, and the careful step serves with
//    its checks compiled out, which keeps the program small. Near the end of
//    a run the careful path takes bytes through nextByte, exactly when bits
//    are needed; that is where a new chunk is read and the end of the data is
//    met.
//  - One table lookup decodes a literal/length or a distance together with
//    its extra bits (huft_table.h); long codes take one more.
//  - The window holds the history and room after it (inflate.h), so a match
//    never wraps: copies move a word a step and may run a few bytes past
//    their end.
//  - Stored blocks are copied from the source's bytes a run at a time.
//
// Data errors are results, never aborts. Three cases RFC 1951 leaves open are
// data errors here too: a code that has no codes at all when the block must
// decode with it, a distance that reaches back before the stream's first
// byte, and a damaged stream that runs on over the source's filler.
#include "inflate/inflate.h"

// ---- Constant tables (RFC 1951, 3.2.5 and 3.2.7) ------------------------------

// The order in which a dynamic block sends its code-length code's lengths.
static const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287 and distance symbols 0..31. Symbols 286,
// 287, 30 and 31 never occur in a valid stream: their slots are invalid.
static const uint16_t lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19, 23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint8_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                        3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, HUFT_EXTRA_INVALID, HUFT_EXTRA_INVALID};
static const uint16_t distanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
                                          49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
                                          2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
static const uint8_t distanceExtra[32] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                          7, 7, 8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, HUFT_EXTRA_INVALID,
                                          HUFT_EXTRA_INVALID};

static const HuftSymbols literalSymbols = {257, lengthBase, lengthExtra}; // literals 0..255 and end-of-block
static const HuftSymbols distanceSymbols = {0, distanceBase, distanceExtra};
static const HuftSymbols codeLengthSymbols = {19, nullptr, nullptr};

constexpr uint32_t LITERAL_CODES_MAX = 286;
constexpr uint32_t DISTANCE_CODES_MAX = 30;
constexpr uint32_t CODE_LENGTH_CODES = 19;
constexpr uint32_t FIXED_LITERAL_CODES = 288;
constexpr uint32_t FIXED_DISTANCE_CODES = 32;
constexpr uint32_t STORED_LENGTH_MASK = 0xffff;
constexpr uint32_t MATCH_LENGTH_MAX = 258;

// Output may run up to the end of the room; beyond SLIDE_MARK a longest
// match might not fit, and the newest history moves down first.
constexpr uint32_t SLIDE_MARK = INFLATE_WINDOW_END - MATCH_LENGTH_MAX;

// The machine word, for the bit buffer and for copies. The host tests build
// the decoder a second time with TOLVAR_INFLATE_WORD32 to check the x86 form.
#ifdef TOLVAR_INFLATE_WORD32
using Word = uint32_t;
#else
using Word = uintptr_t;
#endif
constexpr uint32_t WORD = sizeof(Word);
constexpr uint32_t WORD_BITS = 8 * WORD;
// Whether a topped-up buffer holds a whole literal/length and distance with
// their extra bits (15 + 5 + 15 + 13 = 48 bits).
constexpr bool WIDE_BUFFER = WORD_BITS >= 64;
// A copy writes whole words: up to 4 * WORD - 1 bytes past its end.
static_assert(4 * WORD <= INFLATE_WINDOW_SLACK, "a match copy may run past its end");
static_assert(WORD <= INFLATE_UNUSED_INPUT_MAX, "the unused input is whole bytes of the bit buffer");

// The fast path's input: up to three word loads a symbol (on x86; one on
// x86-64), each at most a word from where the last one left off.
constexpr int32_t FAST_INPUT_BYTES = 16;

// A damaged stream can ask for more bits than its data holds; the source then
// repeats the last byte without end, and decoding that filler could go on
// producing output for ever. A well-formed stream only ever looks ahead into
// the filler and never consumes any, so once more filler bits have been
// consumed than the classic 32-bit bit buffer holds, the stream is invalid.
constexpr int32_t FILLER_LIMIT_BITS = 32;

// The decoding loop's own steps. The program is built for size, which would
// make each of them a call per symbol; on x86-64 they are inlined whatever
// the optimisation level. On x86 the program's size budget comes first and
// the compiler decides.
#if defined(TOLVAR_INFLATE_WORD32) || UINTPTR_MAX <= 0xFFFFFFFFu
#define DECODE_STEP inline
#else
#define DECODE_STEP inline __attribute__((always_inline))
#endif

// ---- Word access ------------------------------------------------------------------

// Both targets (x86 and x86-64) are little-endian and allow unaligned access;
// the compiler turns these fixed-size copies into single moves.
static inline Word loadWord(const uint8_t* p) {
    Word v;
    __builtin_memcpy(&v, p, WORD);
    return v;
}

static inline void storeWord(uint8_t* p, Word v) { __builtin_memcpy(p, &v, WORD); }

// Copies count bytes between ranges that do not overlap (stored data into
// the window, the window into the sink's buffer, the newest history down),
// four words a step on x86-64, one on x86, where the four would not fit in
// the registers; reads and writes nothing beyond the ranges.
static void copyApart(uint8_t* target, const uint8_t* source, uint32_t count) {
    for (; WIDE_BUFFER && count >= 4 * WORD; count -= 4 * WORD, target += 4 * WORD, source += 4 * WORD)
        __builtin_memcpy(target, source, 4 * WORD);
    for (; count >= WORD; count -= WORD, target += WORD, source += WORD) storeWord(target, loadWord(source));
    while (count-- > 0) *target++ = *source++;
}

static inline Word lowBits(Word value, uint32_t n) { return value & ((Word(1) << n) - 1); }

// ---- Bit input ---------------------------------------------------------------------

// The bit buffer, and a copy of the source's position. The decoding functions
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

static inline BitInput loadBits(const Inflater& inflater) {
    const ByteSource& source = *inflater.source;
    return BitInput{Word(inflater.bitBuffer), inflater.bitCount, source.cursor, source.available};
}

static inline void storeBits(Inflater& inflater, const BitInput& bits) {
    inflater.bitBuffer = bits.buffer;
    inflater.bitCount = bits.count;
    ByteSource& source = *inflater.source;
    if (bits.cursor != source.cursor) {
        // Taken without nextByte: the source's slot still gets the last byte.
        inflater.lastByte = bits.cursor[-1];
        source.cursor = bits.cursor;
        source.available = bits.available;
    }
}

// The byte-at-a-time path: takes bytes through nextByte until n bits are
// there. Near the end of a run it reads the next one; at the end of the data
// it shifts in the repeated last byte, and fails once the stream has consumed
// more filler than it may.
static __attribute__((noinline)) bool needSlowly(Inflater& inflater, uint32_t n) {
    while (inflater.bitCount < n) {
        if (nextByte(*inflater.source, inflater.lastByte) == 0) {
            if (inflater.fillerBytes * 8 - int32_t(inflater.bitCount) > FILLER_LIMIT_BITS) return false;
            ++inflater.fillerBytes;
        }
        inflater.bitBuffer |= Word(inflater.lastByte) << inflater.bitCount;
        inflater.bitCount += 8;
    }
    return true;
}

// Tops the buffer up to within a byte of full (56..63 bits, or 24..31) with as
// many whole bytes as fit; the source must have a word's bytes at hand.
static DECODE_STEP void refillWord(BitInput& bits) {
    bits.buffer |= loadWord(bits.cursor) << bits.count;
    uint32_t bytes = (WORD_BITS - 1 - bits.count) >> 3;
    bits.count |= WORD_BITS - 8;
    bits.cursor += bytes;
    bits.available -= int32_t(bytes);
}

// Makes at least n bits available, n at most 24 (what a word refill
// guarantees on x86); false when the stream runs on over filler.
static inline bool need(Inflater& inflater, BitInput& bits, uint32_t n) {
    if (bits.count >= n) return true;
    if (bits.available >= int32_t(WORD)) {
        refillWord(bits);
        return true;
    }
    storeBits(inflater, bits);
    bool ok = needSlowly(inflater, n);
    bits = loadBits(inflater);
    return ok;
}

static DECODE_STEP void drop(BitInput& bits, uint32_t n) {
    bits.buffer >>= n;
    bits.count -= n;
}

static DECODE_STEP uint32_t take(BitInput& bits, uint32_t n) {
    uint32_t value = uint32_t(lowBits(bits.buffer, n));
    drop(bits, n);
    return value;
}

// ---- Window --------------------------------------------------------------------------

// Hands window[flushed, windowPos) to the sink in pieces that fill its
// 2048-byte buffer.
static void flushWindow(Inflater& inflater) {
    ByteSink& sink = *inflater.sink;
    const uint8_t* from = inflater.window + inflater.flushed;
    uint32_t n = inflater.windowPos - inflater.flushed;
    inflater.flushed = inflater.windowPos;
    while (n > 0) {
        uint32_t piece = OUTPUT_BUFFER_SIZE - uint32_t(sink.count);
        if (piece > n) piece = n;
        copyApart(sink.cursor, from, piece);
        sink.cursor += piece;
        sink.count += int32_t(piece);
        from += piece;
        n -= piece;
        if (uint32_t(sink.count) == OUTPUT_BUFFER_SIZE) sink.flush(sink);
    }
}

// Called when the output has passed SLIDE_MARK: what is new goes to the sink,
// and the newest 32 KiB move down to be the first history. Returns the new
// position.
static __attribute__((noinline)) uint32_t slideWindow(Inflater& inflater, uint32_t pos) {
    inflater.windowPos = pos;
    flushWindow(inflater);
    copyApart(inflater.window, inflater.window + pos - INFLATE_WINDOW_SIZE, INFLATE_WINDOW_SIZE);
    inflater.windowPos = inflater.flushed = INFLATE_WINDOW_SIZE;
    return INFLATE_WINDOW_SIZE;
}

// Copies length (3..258) bytes from distance back to the window's end at
// target, with the result of a byte-wise forward copy: where the match
// overlaps itself, the bytes just written repeat. May write up to
// 4 * WORD - 1 bytes past the match.
static DECODE_STEP void copyMatch(uint8_t* target, uint32_t length, uint32_t distance) {
    const uint8_t* from = target - distance;
    uint8_t* end = target + length;
    if (distance >= WORD) {
        // A word read never meets a byte written by the same step. On x86-64
        // the first 32 bytes go without a test: most matches are that short.
        if (WIDE_BUFFER) {
            storeWord(target, loadWord(from));
            storeWord(target + WORD, loadWord(from + WORD));
            storeWord(target + 2 * WORD, loadWord(from + 2 * WORD));
            storeWord(target + 3 * WORD, loadWord(from + 3 * WORD));
            target += 4 * WORD;
            from += 4 * WORD;
        }
        while (target < end) {
            storeWord(target, loadWord(from));
            if (WIDE_BUFFER) storeWord(target + WORD, loadWord(from + WORD));
            target += WIDE_BUFFER ? 2 * WORD : WORD;
            from += WIDE_BUFFER ? 2 * WORD : WORD;
        }
    } else if (distance == 1) {
        Word pattern = Word(0x0101010101010101ull) * *from;
        do {
            storeWord(target, pattern);
            target += WORD;
        } while (target < end);
    } else {
        // A short period: byte by byte repeats the bytes just written,
        // three a step.
        do {
            target[0] = from[0];
            target[1] = from[1];
            target[2] = from[2];
            target += 3;
            from += 3;
        } while (target < end);
    }
}

// ---- Huffman-coded data --------------------------------------------------------------

// The codes of one Huffman-coded block.
struct BlockCodes {
    const HuftEntry* literalTable;
    const HuftEntry* distanceTable;
};

constexpr Word LITERAL_ROOT_MASK = (1u << LITERAL_ROOT_BITS) - 1;
constexpr Word DISTANCE_ROOT_MASK = (1u << DISTANCE_ROOT_BITS) - 1;

enum StepResult { STEP_MORE, STEP_END_OF_BLOCK, STEP_INVALID };

template <bool Careful> static inline bool ensure(Inflater& inflater, BitInput& bits, uint32_t n) {
    return !Careful || need(inflater, bits, n);
}

// Looks up the slot of the next code: the root slot, or for a long code the
// slot of its sub-table, having taken the root's bits. The caller takes the
// slot's own bits.
template <bool Careful>
static DECODE_STEP HuftEntry lookupCode(Inflater& inflater, BitInput& bits, const HuftEntry* table, Word mask,
                                        bool& ok) {
    HuftEntry e = table[bits.buffer & mask];
    if ((e & HUFT_LINK) == HUFT_LINK) {
        drop(bits, huftBits(e));
        ok = ensure<Careful>(inflater, bits, huftCodeBits(e));
        e = table[huftValue(e) + lowBits(bits.buffer, huftCodeBits(e))];
    }
    return e;
}

// Takes a length or distance slot's code and extra bits; returns its value.
static DECODE_STEP uint32_t takeBaseAndExtra(BitInput& bits, HuftEntry e) {
    Word saved = bits.buffer;
    drop(bits, huftBits(e));
    return huftValue(e) + uint32_t(lowBits(saved, huftBits(e)) >> huftCodeBits(e));
}

// Decodes one literal, length/distance pair or end-of-block. Careful: every
// field checks its bits (near the end of a run or of the data); otherwise the
// source has FAST_INPUT_BYTES at hand.
template <bool Careful>
static DECODE_STEP StepResult decodeStep(Inflater& inflater, BitInput& bits, uint32_t& pos, const BlockCodes& codes) {
    bool ok = true;
    if (Careful) {
        if (!need(inflater, bits, LITERAL_ROOT_BITS)) return STEP_INVALID;
    } else {
        refillWord(bits);
    }
    HuftEntry e = lookupCode<Careful>(inflater, bits, codes.literalTable, LITERAL_ROOT_MASK, ok);
    if (!ensure<Careful>(inflater, bits, huftBits(e)) || !ok) return STEP_INVALID;
    if (e & HUFT_LITERAL) {
        drop(bits, huftBits(e));
        inflater.window[pos++] = uint8_t(e >> 16);
        return STEP_MORE;
    }
    if (e & HUFT_EXCEPTION) {
        drop(bits, huftBits(e));
        return (e & HUFT_END_OF_BLOCK) == HUFT_END_OF_BLOCK ? STEP_END_OF_BLOCK : STEP_INVALID;
    }
    uint32_t length = takeBaseAndExtra(bits, e);

    if (Careful) {
        if (!need(inflater, bits, DISTANCE_ROOT_BITS)) return STEP_INVALID;
    } else if (!WIDE_BUFFER) {
        refillWord(bits);
    }
    e = lookupCode<Careful>(inflater, bits, codes.distanceTable, DISTANCE_ROOT_MASK, ok);
    if (!ok || (e & HUFT_EXCEPTION)) return STEP_INVALID;
    if (Careful) {
        if (!need(inflater, bits, huftBits(e))) return STEP_INVALID;
    } else if (!WIDE_BUFFER && bits.count < huftBits(e)) {
        refillWord(bits);
    }
    uint32_t distance = takeBaseAndExtra(bits, e);

    // A distance before the stream's first byte would copy what an earlier
    // stream left in the window: the stream is damaged.
    if (distance > pos) return STEP_INVALID;
    copyMatch(inflater.window + pos, length, distance);
    pos += length;
    return STEP_MORE;
}

// The fast loop of x86-64, while the run has FAST_INPUT_BYTES and the window
// its room: one refill a symbol tops the buffer up to 56 bits or more, enough
// for a length and its distance, and the next literal/length slot is looked
// up as soon as the bits of the symbol before are gone. A literal is followed
// by a second one without a refill where the slot says so. Stops at the end
// of the block, an invalid code, or the limits; the caller goes on from there.
static __attribute__((noinline)) StepResult decodeFastLoop(Inflater& inflater, BitInput& bits, uint32_t& pos,
                                             const BlockCodes& codes) {
    Word buffer = bits.buffer;
    uint32_t count = bits.count;
    const uint8_t* in = bits.cursor;
    const uint8_t* const inLimit = in + (bits.available - FAST_INPUT_BYTES);
    uint8_t* const window = inflater.window;
    uint8_t* out = window + pos;
    const HuftEntry* const literalTable = codes.literalTable;
    const HuftEntry* const distanceTable = codes.distanceTable;
    StepResult step = STEP_MORE;

    auto refill = [&] {
        buffer |= loadWord(in) << count;
        in += (WORD_BITS - 1 - count) >> 3;
        count |= WORD_BITS - 8;
    };
    auto consume = [&](uint32_t n) {
        buffer >>= n;
        count -= n;
    };
    refill();
    HuftEntry e = literalTable[buffer & LITERAL_ROOT_MASK];
    do {
        if ((e & HUFT_LINK) == HUFT_LINK) {
            consume(huftBits(e));
            e = literalTable[huftValue(e) + lowBits(buffer, huftCodeBits(e))];
        }
        if (e & HUFT_LITERAL) {
            consume(huftBits(e));
            *out++ = uint8_t(e >> 16);
            // Up to two more from the same refill: 15 + 2 * 11 bits.
            e = literalTable[buffer & LITERAL_ROOT_MASK];
            if (e & HUFT_LITERAL) {
                consume(huftBits(e));
                *out++ = uint8_t(e >> 16);
                e = literalTable[buffer & LITERAL_ROOT_MASK];
                if (e & HUFT_LITERAL) {
                    consume(huftBits(e));
                    *out++ = uint8_t(e >> 16);
                    e = literalTable[buffer & LITERAL_ROOT_MASK];
                }
            }
            refill();
            continue;
        }
        if (e & HUFT_EXCEPTION) {
            consume(huftBits(e));
            step = (e & HUFT_END_OF_BLOCK) == HUFT_END_OF_BLOCK ? STEP_END_OF_BLOCK : STEP_INVALID;
            break;
        }
        Word saved = buffer;
        consume(huftBits(e));
        uint32_t length = huftValue(e) + uint32_t(lowBits(saved, huftBits(e)) >> uint8_t(e >> 8));

        e = distanceTable[buffer & DISTANCE_ROOT_MASK];
        if ((e & HUFT_LINK) == HUFT_LINK) {
            consume(huftBits(e));
            e = distanceTable[huftValue(e) + lowBits(buffer, huftCodeBits(e))];
        }
        if (e & HUFT_EXCEPTION) {
            step = STEP_INVALID;
            break;
        }
        saved = buffer;
        consume(huftBits(e));
        uint32_t distance = huftValue(e) + uint32_t(lowBits(saved, huftBits(e)) >> uint8_t(e >> 8));
        // A distance before the stream's first byte would copy what an
        // earlier stream left in the window: the stream is damaged.
        if (distance > uint32_t(out - window)) {
            step = STEP_INVALID;
            break;
        }
        // The next symbol's slot is looked up before the copy, which does
        // not depend on it.
        refill();
        e = literalTable[buffer & LITERAL_ROOT_MASK];
        copyMatch(out, length, distance);
        out += length;
    } while (in <= inLimit && uint32_t(out - window) <= SLIDE_MARK);
    bits.available -= int32_t(in - bits.cursor);
    bits.cursor = in;
    bits.buffer = buffer;
    bits.count = count;
    pos = uint32_t(out - window);
    return step;
}

// Decodes literals and length/distance pairs until end-of-block: INFLATE_OK,
// or INFLATE_ERR_DATA on an invalid code, a distance too far back, or input
// that ran on over filler. A lookup always reads the table's full width,
// which near the end of the data may lie beyond the last byte.
static int32_t decodeSymbols(Inflater& inflater, const HuftEntry* literalTable, const HuftEntry* distanceTable) {
    const BlockCodes codes = {literalTable, distanceTable};
    BitInput bits = loadBits(inflater);
    uint32_t pos = inflater.windowPos;
    StepResult step;
    do {
        if (pos > SLIDE_MARK) {
            storeBits(inflater, bits);
            pos = slideWindow(inflater, pos);
        }
        if (bits.available >= FAST_INPUT_BYTES) {
            // While the run has its bytes and the window its room; a copy of
            // the bits of its own stays in registers.
            if (WIDE_BUFFER) {
                step = decodeFastLoop(inflater, bits, pos, codes);
            } else {
                BitInput fast = bits;
                do step = decodeStep<false>(inflater, fast, pos, codes);
                while (step == STEP_MORE && fast.available >= FAST_INPUT_BYTES && pos <= SLIDE_MARK);
                bits = fast;
            }
        } else {
            step = decodeStep<true>(inflater, bits, pos, codes);
        }
    } while (step == STEP_MORE);
    storeBits(inflater, bits);
    inflater.windowPos = pos;
    return step == STEP_END_OF_BLOCK ? INFLATE_OK : INFLATE_ERR_DATA;
}

// ---- Blocks ------------------------------------------------------------------------------

// Stored: LEN and its complement NLEN on a byte boundary, then LEN bytes.
static int32_t copyStoredBlock(Inflater& inflater) {
    BitInput bits = loadBits(inflater);
    int32_t result = INFLATE_ERR_DATA;
    drop(bits, bits.count & 7);
    uint32_t length = 0;
    if (need(inflater, bits, 16)) {
        length = take(bits, 16);
        if (need(inflater, bits, 16) && length == (~take(bits, 16) & STORED_LENGTH_MASK)) result = INFLATE_OK;
        else length = 0;
    }
    uint32_t pos = inflater.windowPos;
    while (length > 0) {
        if (pos > SLIDE_MARK) {
            storeBits(inflater, bits);
            pos = slideWindow(inflater, pos);
        }
        if (bits.count == 0 && bits.available > 0) {
            // Nothing buffered: copy a run straight from the source. The bit
            // buffer's look-ahead is stale after that and is cleared.
            uint32_t run = uint32_t(bits.available);
            if (run > length) run = length;
            if (run > INFLATE_WINDOW_END - pos) run = INFLATE_WINDOW_END - pos;
            copyApart(inflater.window + pos, bits.cursor, run);
            bits.cursor += run;
            bits.available -= int32_t(run);
            bits.buffer = 0;
            pos += run;
            length -= run;
        } else {
            if (!need(inflater, bits, 8)) {
                result = INFLATE_ERR_DATA;
                break;
            }
            inflater.window[pos++] = uint8_t(take(bits, 8));
            --length;
        }
    }
    storeBits(inflater, bits);
    inflater.windowPos = pos;
    return result;
}

// Fixed: the codes of RFC 1951, 3.2.6, built at the record's first fixed
// block. Distance codes 30 and 31 complete the code; their slots are invalid.
static int32_t decodeFixedBlock(Inflater& inflater) {
    if (!inflater.fixedBuilt) {
        uint8_t* lengths = inflater.lengths;
        uint32_t symbol = 0;
        for (; symbol < 144; ++symbol) lengths[symbol] = 8;
        for (; symbol < 256; ++symbol) lengths[symbol] = 9;
        for (; symbol < 280; ++symbol) lengths[symbol] = 7;
        for (; symbol < FIXED_LITERAL_CODES; ++symbol) lengths[symbol] = 8;
        buildHuftTable(inflater.fixedLiteralTable, LITERAL_ROOT_BITS, lengths, FIXED_LITERAL_CODES, literalSymbols);
        for (symbol = 0; symbol < FIXED_DISTANCE_CODES; ++symbol) lengths[symbol] = 5;
        buildHuftTable(inflater.fixedDistanceTable, DISTANCE_ROOT_BITS, lengths, FIXED_DISTANCE_CODES, distanceSymbols);
        inflater.fixedBuilt = true;
    }
    return decodeSymbols(inflater, inflater.fixedLiteralTable, inflater.fixedDistanceTable);
}

// Reads the literal/length and distance code lengths of a dynamic block, sent
// with the code-length code, into one list: a repeat may run on from the one
// into the other, but not past its end.
static int32_t readCodeLengths(Inflater& inflater, uint32_t total) {
    const HuftEntry* table = inflater.literalTable;
    uint8_t* lengths = inflater.lengths;
    BitInput bits = loadBits(inflater);
    int32_t result = INFLATE_ERR_DATA;
    uint32_t filled = 0;
    uint32_t previous = 0;
    while (filled < total) {
        if (!need(inflater, bits, CODE_LENGTH_ROOT_BITS)) goto done;
        HuftEntry e = table[lowBits(bits.buffer, CODE_LENGTH_ROOT_BITS)];
        if (e & HUFT_EXCEPTION) goto done;
        drop(bits, huftBits(e));
        uint32_t symbol = uint8_t(e >> 16);
        if (symbol < 16) {
            lengths[filled++] = uint8_t(symbol);
            previous = symbol;
            continue;
        }
        // 16: the previous length 3..6 times; 17: zeros 3..10 times; 18:
        // zeros 11..138 times.
        uint32_t repeatBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (!need(inflater, bits, repeatBits)) goto done;
        uint32_t repeat = (symbol == 18 ? 11 : 3) + take(bits, repeatBits);
        if (symbol != 16) previous = 0;
        if (filled + repeat > total) goto done;
        while (repeat-- > 0) lengths[filled++] = uint8_t(previous);
    }
    result = INFLATE_OK;
done:
    storeBits(inflater, bits);
    return result;
}

// Dynamic: the header sends three codes; all must be complete, or a single
// code of length 1.
static int32_t decodeDynamicBlock(Inflater& inflater) {
    BitInput bits = loadBits(inflater);
    if (!need(inflater, bits, 14)) return storeBits(inflater, bits), INFLATE_ERR_DATA;
    uint32_t literalCount = 257 + take(bits, 5);
    uint32_t distanceCount = 1 + take(bits, 5);
    uint32_t codeLengthCount = 4 + take(bits, 4);
    if (literalCount > LITERAL_CODES_MAX || distanceCount > DISTANCE_CODES_MAX)
        return storeBits(inflater, bits), INFLATE_ERR_DATA;

    uint8_t* lengths = inflater.lengths;
    for (uint32_t i = 0; i < CODE_LENGTH_CODES; ++i) {
        uint32_t length = 0;
        if (i < codeLengthCount) {
            if (!need(inflater, bits, 3)) return storeBits(inflater, bits), INFLATE_ERR_DATA;
            length = take(bits, 3);
        }
        lengths[codeLengthOrder[i]] = uint8_t(length);
    }
    storeBits(inflater, bits);
    int32_t result =
        buildHuftTable(inflater.literalTable, CODE_LENGTH_ROOT_BITS, lengths, CODE_LENGTH_CODES, codeLengthSymbols);
    if (result == HUFT_OK) result = readCodeLengths(inflater, literalCount + distanceCount);
    if (result != HUFT_OK) return result;

    result = buildHuftTable(inflater.literalTable, LITERAL_ROOT_BITS, lengths, literalCount, literalSymbols);
    if (result != HUFT_OK) return result;
    result = buildHuftTable(inflater.distanceTable, DISTANCE_ROOT_BITS, lengths + literalCount, distanceCount,
                            distanceSymbols);
    if (result != HUFT_OK) return result;
    return decodeSymbols(inflater, inflater.literalTable, inflater.distanceTable);
}

// Reads one block header and decodes the block; isFinal reports its final bit.
static int32_t decodeBlock(Inflater& inflater, bool& isFinal) {
    BitInput bits = loadBits(inflater);
    bool ok = need(inflater, bits, 3);
    uint32_t header = take(bits, 3);
    storeBits(inflater, bits);
    if (!ok) return INFLATE_ERR_DATA;
    isFinal = (header & 1) != 0;
    switch (header >> 1) {
    case 0: return copyStoredBlock(inflater);
    case 1: return decodeFixedBlock(inflater);
    case 2: return decodeDynamicBlock(inflater);
    default: return INFLATE_ERR_FORMAT;
    }
}

int32_t inflateStream(Inflater& inflater, ByteSource& source, ByteSink& sink) {
    inflater.source = &source;
    inflater.sink = &sink;
    inflater.windowPos = 0;
    inflater.flushed = 0;
    inflater.bitBuffer = 0;
    inflater.bitCount = 0;
    inflater.fillerBytes = 0;
    bool isFinal = false;
    do {
        int32_t result = decodeBlock(inflater, isFinal);
        if (result != INFLATE_OK) return result;
    } while (!isFinal);
    flushWindow(inflater);
    return INFLATE_OK;
}

uint32_t inflateUnusedInput(const Inflater& inflater, uint8_t* bytes) {
    int32_t count = int32_t(inflater.bitCount / 8) - inflater.fillerBytes;
    uintptr_t buffer = inflater.bitBuffer >> (inflater.bitCount % 8);
    for (int32_t i = 0; i < count; ++i, buffer >>= 8) bytes[i] = uint8_t(buffer);
    return count > 0 ? uint32_t(count) : 0;
}
