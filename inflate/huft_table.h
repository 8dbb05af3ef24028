// Huffman decoding tables: turns the code lengths of one Deflate code into
// lookup tables indexed by the next input bits (first-arriving bit = bit 0).
// Codes longer than the root's width continue in linked sub-tables; all tables
// of one code hang on one chain so that they can be released together.
#pragma once

#include "base/types.h"

// Longest code Deflate allows, and the most symbols one code has (the
// literal/length code with its two unused symbols 286 and 287).
constexpr uint32_t HUFT_MAX_CODE_BITS = 15;
constexpr uint32_t HUFT_MAX_SYMBOLS = 288;

// Values of HuftEntry.operation besides the extra-bit counts 0..13 of a
// length or distance and the links 16 + w.
constexpr uint8_t HUFT_OP_END_OF_BLOCK = 15;
constexpr uint8_t HUFT_OP_LITERAL = 16;
constexpr uint8_t HUFT_OP_INVALID = 99;

// One slot of a table. A table of width w is 2^w slots preceded by one header
// slot whose link chains the tables of the code (root first, in order of
// creation); lookups never index the header.
struct HuftEntry {
    // 0..13: length/distance with that many extra bits; HUFT_OP_END_OF_BLOCK;
    // HUFT_OP_LITERAL; 16 + w: link to a sub-table of 2^w slots; HUFT_OP_INVALID.
    uint8_t operation;
    // Input bits this slot accounts for at its own level.
    uint8_t bits;
    union {
        // Literal byte, code-length symbol, or length/distance base.
        uint16_t value;
        // The sub-table of a link slot; in a header, the next table's first slot.
        HuftEntry* link;
    };
};

enum HuftResult : int32_t {
    HUFT_OK = 0,
    // Some codes have no symbol; the tables are built all the same (their
    // slots are HUFT_OP_INVALID) and the caller uses or releases them.
    HUFT_INCOMPLETE = 1,
    // The lengths ask for more codes than exist; nothing is allocated.
    HUFT_OVERSUBSCRIBED = 2,
};

// Builds the tables for count (1..288) code lengths indexed by symbol, each
// 0..15 (0: symbol unused). Symbols below plainCount stand for themselves
// (operation HUFT_OP_LITERAL, or HUFT_OP_END_OF_BLOCK from 256 on); the others
// take their base from baseList and their operation (extra-bit count) from the
// low byte of extraList, both indexed by symbol - plainCount. lookupBits is the
// wanted root width in and the width used out. handle receives the root's first
// slot, or null when every length is 0 (lookupBits 0, HUFT_OK). When memory runs
// out, releases what it made and calls fatalError; it does not return then.
int32_t buildHuftTable(const uint16_t* lengths, uint32_t count, uint32_t plainCount,
                       const uint16_t* baseList, const uint16_t* extraList, HuftEntry*& handle,
                       uint32_t& lookupBits);

// Releases every table of the chain whose root is handle; null does nothing.
void freeHuftChain(HuftEntry* handle);
