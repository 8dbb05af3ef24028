// The decoding tables: results, widths, the layout of root and sub-tables,
// and every symbol of random codes decoded from its canonical code.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "inflate/huft_table.h"

namespace {

// Symbols that stand for themselves (values 0..287 with HUFT_LITERAL below
// 256), as the code-length code's do.
const HuftSymbols plainSymbols = {288, nullptr, nullptr};

// A table array filled with a marker so that slots the build leaves alone
// show. Any root width fits it: a root of 2^w slots and at most 2^w
// sub-tables of at most 2^(15-w) slots each.
constexpr HuftEntry UNSET = 0xDEADBEEF;

struct Build {
    int32_t result;
    uint32_t width; // the root's
    std::vector<HuftEntry> table = std::vector<HuftEntry>(2u << HUFT_MAX_CODE_BITS, UNSET);
};

Build build(const std::vector<uint8_t>& lengths, uint32_t wanted, const HuftSymbols& symbols = plainSymbols) {
    Build b;
    b.width = wanted;
    b.result = buildHuftTable(b.table.data(), b.width, lengths.data(), uint32_t(lengths.size()), symbols);
    return b;
}

std::vector<uint8_t> fixedLiteralLengths() {
    std::vector<uint8_t> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

// The bits of a canonical code in order of arrival (its first bit first).
std::vector<int> codeBits(uint32_t code, uint32_t length) {
    std::vector<int> bits;
    for (uint32_t i = length; i-- > 0;) bits.push_back(int((code >> i) & 1));
    return bits;
}

// Decodes one code given as its bits in order of arrival, as the inflater
// does: a root slot, or through a link the slot of a sub-table. used is the
// number of code bits the two levels take.
HuftEntry lookup(const Build& b, const std::vector<int>& bits, uint32_t* used) {
    uint32_t pos = 0;
    auto index = [&](uint32_t w) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < w && pos + i < bits.size(); ++i) v |= uint32_t(bits[pos + i]) << i;
        return v;
    };
    HuftEntry e = b.table[index(b.width)];
    if ((e & HUFT_LINK) == HUFT_LINK) {
        EXPECT_EQ(huftBits(e), b.width) << "a link takes the root's bits";
        pos += huftBits(e);
        e = b.table[huftValue(e) + index(huftCodeBits(e))];
        EXPECT_NE(e & HUFT_LINK, HUFT_LINK) << "one level of sub-tables";
    }
    *used = pos + huftCodeBits(e);
    return e;
}

// The slots in use: the root and every sub-table a link reaches; each slot
// set, sub-tables one after another behind the root.
uint32_t slotsInUse(const Build& b) {
    uint32_t end = 1u << b.width;
    for (uint32_t i = 0; i < (1u << b.width); ++i) {
        HuftEntry e = b.table[i];
        EXPECT_NE(e, UNSET) << "root slot " << i;
        if ((e & HUFT_LINK) != HUFT_LINK) continue;
        EXPECT_GE(huftValue(e), 1u << b.width);
        end = std::max(end, huftValue(e) + (1u << huftCodeBits(e)));
        for (uint32_t k = 0; k < (1u << huftCodeBits(e)); ++k)
            EXPECT_NE(b.table[huftValue(e) + k], UNSET) << "sub-table slot " << huftValue(e) + k;
    }
    return end;
}

TEST(HuftTable, ResultsAndSlotsOfSmallCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        uint32_t root;
        int32_t result;
        uint32_t slots; // the root and its sub-tables
    } cases[] = {
        {"all lengths 0", {0, 0, 0, 0}, 7, HUFT_OK, 128},
        {"single code of length 1", {0, 1, 0, 0}, 6, HUFT_OK, 64},
        {"complete 1,2,2", {1, 2, 2}, 7, HUFT_OK, 128},
        {"incomplete 2,2,2", {2, 2, 2}, 7, HUFT_INCOMPLETE, 0},
        {"single code of length 2", {0, 2}, 7, HUFT_INCOMPLETE, 0},
        {"three codes of length 1", {1, 1, 1}, 7, HUFT_OVERSUBSCRIBED, 0},
        {"over-subscribed at depth", {1, 2, 3, 3, 3}, 9, HUFT_OVERSUBSCRIBED, 0},
        {"root 9, longest 7", std::vector<uint8_t>(128, 7), 9, HUFT_OK, 512},
        {"root 7, every code 8 bits: 128 sub-tables of 2", std::vector<uint8_t>(256, 8), 7, HUFT_OK, 128 + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build b = build(c.lengths, c.root);
        EXPECT_EQ(b.result, c.result);
        if (c.result != HUFT_OK) {
            EXPECT_EQ(b.table[0], UNSET) << "a refused code writes nothing";
            continue;
        }
        EXPECT_EQ(slotsInUse(b), c.slots);
    }
}

TEST(HuftTable, CodesWithoutSymbolsDecodeAsInvalid) {
    // A single code of length 1: its sibling is invalid. No codes at all:
    // both slots of the 1-bit root are.
    Build single = build({0, 0, 1}, 6);
    ASSERT_EQ(single.result, HUFT_OK);
    Build none = build({0, 0, 0}, 6);
    ASSERT_EQ(none.result, HUFT_OK);
    for (uint32_t slot = 0; slot < 64; ++slot) {
        SCOPED_TRACE(slot);
        if (slot % 2 == 0) {
            EXPECT_EQ(single.table[slot], HUFT_LITERAL | 2u << 16 | 1u << 8 | 1);
        } else {
            EXPECT_EQ(single.table[slot] & HUFT_INVALID, HUFT_INVALID);
            EXPECT_EQ(huftBits(single.table[slot]), 1u);
        }
        EXPECT_EQ(none.table[slot] & HUFT_INVALID, HUFT_INVALID);
    }
}

TEST(HuftTable, FixedDistanceCodeWithCodes30And31Invalid) {
    std::vector<uint16_t> base(32);
    std::vector<uint8_t> extra(32);
    for (int i = 0; i < 32; ++i) base[i] = uint16_t(1000 + i), extra[i] = uint8_t(i / 3);
    extra[30] = extra[31] = HUFT_EXTRA_INVALID;
    Build b = build(std::vector<uint8_t>(32, 5), DISTANCE_ROOT_BITS, {0, base.data(), extra.data()});
    ASSERT_EQ(b.result, HUFT_OK);
    EXPECT_EQ(slotsInUse(b), FIXED_DISTANCE_TABLE_SIZE) << "no sub-tables";
    for (uint32_t symbol = 0; symbol < 32; ++symbol) {
        uint32_t used;
        HuftEntry e = lookup(b, codeBits(symbol, 5), &used);
        EXPECT_EQ(used, 5u);
        if (symbol >= 30) {
            EXPECT_EQ(e & HUFT_INVALID, HUFT_INVALID) << symbol;
        } else {
            EXPECT_EQ(e & HUFT_EXCEPTION, 0u) << symbol;
            EXPECT_EQ(huftValue(e), base[symbol]) << symbol;
            EXPECT_EQ(huftBits(e), 5u + extra[symbol]) << "code and extra bits together: " << symbol;
        }
    }
}

TEST(HuftTable, FixedLiteralCodeFitsItsRoot) {
    std::vector<uint8_t> lengths = fixedLiteralLengths();
    std::vector<uint16_t> base(31, 7);
    std::vector<uint8_t> extra(31, 2);
    extra[29] = extra[30] = HUFT_EXTRA_INVALID;
    Build b = build(lengths, LITERAL_ROOT_BITS, {257, base.data(), extra.data()});
    ASSERT_EQ(b.result, HUFT_OK);
    EXPECT_EQ(slotsInUse(b), FIXED_LITERAL_TABLE_SIZE) << "no sub-tables";

    // Every symbol decodes from its canonical code with its own bit count.
    uint32_t next7 = 0, next8 = 0x30, next8b = 0xC0, next9 = 0x190;
    for (uint32_t s = 0; s < 288; ++s) {
        uint32_t len = lengths[s];
        uint32_t code = s < 144 ? next8++ : s < 256 ? next9++ : s < 280 ? next7++ : next8b++;
        uint32_t used;
        HuftEntry e = lookup(b, codeBits(code, len), &used);
        EXPECT_EQ(used, len) << s;
        if (s < 256) {
            EXPECT_EQ(e, HUFT_LITERAL | s << 16 | len << 8 | len) << s;
        } else if (s == 256) {
            EXPECT_EQ(e & HUFT_END_OF_BLOCK, HUFT_END_OF_BLOCK);
        } else if (s >= 286) {
            EXPECT_EQ(e & HUFT_INVALID, HUFT_INVALID) << s;
        } else {
            EXPECT_EQ(huftBits(e), len + 2) << s;
            EXPECT_EQ(huftValue(e), 7u) << s;
        }
    }
}

TEST(HuftTable, LongCodesDecodeThroughASubTable) {
    // One code of each length 1..15 plus a second of length 15: complete,
    // with codes up to 12 bits beyond a 3-bit root.
    std::vector<uint8_t> lengths;
    for (uint8_t l = 1; l <= 15; ++l) lengths.push_back(l);
    lengths.push_back(15);
    Build b = build(lengths, 3);
    ASSERT_EQ(b.result, HUFT_OK);
    slotsInUse(b);
    for (uint32_t s = 0; s < lengths.size(); ++s) {
        // Code of symbol s: s ones then a zero; the last is all ones.
        std::vector<int> bits(lengths[s], 1);
        if (s < 15) bits.back() = 0;
        uint32_t used;
        HuftEntry e = lookup(b, bits, &used);
        EXPECT_EQ(huftValue(e), HUFT_LITERAL >> 16 | s) << s;
        EXPECT_EQ(used, lengths[s]);
    }
}

TEST(HuftTable, RandomCompleteCodesDecodeEverySymbolAtEveryWidth) {
    std::mt19937 random(4242);
    for (int round = 0; round < 400; ++round) {
        // A random complete code: split random leaves until there are enough.
        uint32_t count = 2 + uint32_t(random() % 287);
        uint32_t used = 2 + uint32_t(random() % (count - 1));
        std::vector<uint8_t> leaves = {0};
        while (leaves.size() < used) {
            size_t pick = random() % leaves.size();
            if (leaves[pick] == HUFT_MAX_CODE_BITS) continue;
            uint8_t deeper = uint8_t(leaves[pick] + 1);
            leaves[pick] = deeper;
            leaves.push_back(deeper);
        }
        std::vector<uint32_t> symbols(count);
        for (uint32_t s = 0; s < count; ++s) symbols[s] = s;
        std::shuffle(symbols.begin(), symbols.end(), random);
        std::vector<uint8_t> lengths(count, 0);
        for (size_t i = 0; i < leaves.size(); ++i) lengths[symbols[i]] = leaves[i];
        // Half the rounds at the inflater's literal/length width, whose
        // array they must fit.
        uint32_t wanted = round % 2 ? LITERAL_ROOT_BITS : 1 + uint32_t(random() % 15);
        SCOPED_TRACE(testing::Message() << "round " << round << " symbols " << used << " wanted " << wanted);

        Build b = build(lengths, wanted);
        ASSERT_EQ(b.result, HUFT_OK);
        uint32_t slots = slotsInUse(b);
        if (wanted == LITERAL_ROOT_BITS) {
            EXPECT_LE(slots, LITERAL_TABLE_ENOUGH);
        }
        // Canonical codes, then each decoded from its bits.
        uint32_t lengthCount[16] = {}, next[16] = {};
        for (uint8_t l : lengths) ++lengthCount[l];
        lengthCount[0] = 0;
        for (uint32_t bits = 1, code = 0; bits < 16; ++bits) next[bits] = code = (code + lengthCount[bits - 1]) << 1;
        for (uint32_t s = 0; s < count; ++s) {
            if (!lengths[s]) continue;
            uint32_t usedBits;
            HuftEntry e = lookup(b, codeBits(next[lengths[s]]++, lengths[s]), &usedBits);
            ASSERT_EQ(e, s < 256 ? HUFT_LITERAL | s << 16 | huftCodeBits(e) << 8 | huftCodeBits(e)
                                 : HUFT_END_OF_BLOCK | huftCodeBits(e) << 8 | huftCodeBits(e))
                << s;
            ASSERT_EQ(usedBits, lengths[s]) << s;
        }
    }
}

} // namespace
