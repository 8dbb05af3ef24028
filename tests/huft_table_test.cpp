// The decoding tables: results, widths and the layout of root and sub-tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "inflate/huft_table.h"
#include "platform/host/host_platform.h"
#include "runtime/fixed_texts.h"
#include "tests/test_support.h"

namespace {

struct Build {
    int32_t result;
    HuftEntry* handle = nullptr;
    uint32_t width;
};

Build build(const std::vector<uint16_t>& lengths, uint32_t wanted, uint32_t plainCount = 0,
            const uint16_t* base = nullptr, const uint16_t* extra = nullptr) {
    Build b;
    b.width = wanted;
    b.handle = reinterpret_cast<HuftEntry*>(uintptr_t(1)); // must be replaced or left for result 2
    if (plainCount == 0 && !base) plainCount = uint32_t(lengths.size());
    b.result = buildHuftTable(lengths.data(), uint32_t(lengths.size()), plainCount, base, extra, b.handle, b.width);
    return b;
}

std::vector<uint16_t> fixedLiteralLengths() {
    std::vector<uint16_t> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

// Walks every table reachable from the root; counts tables by width.
void countTables(const HuftEntry* table, uint32_t width, std::vector<uint32_t>& byWidth) {
    ++byWidth[width];
    for (uint32_t i = 0; i < (1u << width); ++i) {
        const HuftEntry& e = table[i];
        if (e.operation > HUFT_OP_LITERAL && e.operation != HUFT_OP_INVALID)
            countTables(e.link, e.operation - HUFT_OP_LITERAL, byWidth);
    }
}

// Decodes one code given as its bits in order of arrival.
const HuftEntry* lookup(const HuftEntry* table, uint32_t width, const std::vector<int>& codeBits, uint32_t* used) {
    uint32_t pos = 0;
    auto index = [&](uint32_t w) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < w && pos + i < codeBits.size(); ++i) v |= uint32_t(codeBits[pos + i]) << i;
        return v;
    };
    const HuftEntry* e = &table[index(width)];
    while (e->operation > HUFT_OP_LITERAL && e->operation != HUFT_OP_INVALID) {
        pos += e->bits;
        e = &e->link[index(e->operation - HUFT_OP_LITERAL)];
    }
    *used = pos + e->bits;
    return e;
}

TEST(HuftTable, ResultsAndWidthsOfSmallCodes) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths;
        uint32_t wanted;
        int32_t result;
        uint32_t width;
        bool table;
    } cases[] = {
        {"all lengths 0", {0, 0, 0, 0}, 7, HUFT_OK, 0, false},
        {"single code of length 1", {0, 1, 0, 0}, 6, HUFT_OK, 1, true},
        {"complete 1,2,2", {1, 2, 2}, 7, HUFT_OK, 2, true},
        {"incomplete 2,2,2", {2, 2, 2}, 7, HUFT_INCOMPLETE, 2, true},
        {"three codes of length 1", {1, 1, 1}, 7, HUFT_OVERSUBSCRIBED, 7, false},
        {"over-subscribed at depth", {1, 2, 3, 3, 3}, 9, HUFT_OVERSUBSCRIBED, 3, false},
        {"wanted 9, longest 7", std::vector<uint16_t>(128, 7), 9, HUFT_OK, 7, true},
        {"wanted 7, shortest 8", std::vector<uint16_t>(256, 8), 7, HUFT_OK, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t liveBefore = hostPlatform.liveAllocations;
        Build b = build(c.lengths, c.wanted);
        EXPECT_EQ(b.result, c.result);
        if (c.result == HUFT_OVERSUBSCRIBED) {
            EXPECT_EQ(hostPlatform.liveAllocations, liveBefore) << "nothing is allocated";
            continue;
        }
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.handle != nullptr, c.table);
        freeHuftChain(b.handle);
        EXPECT_EQ(hostPlatform.liveAllocations, liveBefore);
    }
}

TEST(HuftTable, SingleCodeOfLengthOneLeavesItsSiblingInvalid) {
    Build b = build({0, 0, 1}, 6);
    ASSERT_EQ(b.result, HUFT_OK);
    ASSERT_EQ(b.width, 1u);
    EXPECT_EQ(b.handle[0].operation, HUFT_OP_LITERAL);
    EXPECT_EQ(b.handle[0].value, 2);
    EXPECT_EQ(b.handle[0].bits, 1);
    EXPECT_EQ(b.handle[1].operation, HUFT_OP_INVALID);
    freeHuftChain(b.handle);
}

TEST(HuftTable, FixedDistanceCodeIsIncompleteWithCodes30And31Invalid) {
    std::vector<uint16_t> base(30), extra(30);
    for (int i = 0; i < 30; ++i) base[i] = uint16_t(1000 + i), extra[i] = uint16_t(i / 3);
    Build b = build(std::vector<uint16_t>(30, 5), 5, 0, base.data(), extra.data());
    ASSERT_EQ(b.result, HUFT_INCOMPLETE);
    ASSERT_EQ(b.width, 5u);
    for (uint32_t symbol = 0; symbol < 32; ++symbol) {
        // The 5-bit code of symbol s, first bit first, is the index bit-reversed.
        uint32_t index = 0;
        for (int i = 0; i < 5; ++i) index |= ((symbol >> (4 - i)) & 1) << i;
        const HuftEntry& e = b.handle[index];
        if (symbol >= 30) {
            EXPECT_EQ(e.operation, HUFT_OP_INVALID) << symbol;
        } else {
            EXPECT_EQ(e.operation, extra[symbol]) << symbol;
            EXPECT_EQ(e.value, base[symbol]) << symbol;
            EXPECT_EQ(e.bits, 5);
        }
    }
    freeHuftChain(b.handle);
}

TEST(HuftTable, FixedLiteralCodeHasRootOf128With76And28SubTables) {
    std::vector<uint16_t> lengths = fixedLiteralLengths();
    std::vector<uint16_t> base(31, 7), extra(31, 2);
    extra[29] = extra[30] = HUFT_OP_INVALID;
    uint32_t liveBefore = hostPlatform.liveAllocations;
    Build b = build(lengths, 7, 257, base.data(), extra.data());
    ASSERT_EQ(b.result, HUFT_OK);
    ASSERT_EQ(b.width, 7u);
    std::vector<uint32_t> byWidth(16);
    countTables(b.handle, 7, byWidth);
    EXPECT_EQ(byWidth[7], 1u);
    EXPECT_EQ(byWidth[1], 76u);
    EXPECT_EQ(byWidth[2], 28u);
    EXPECT_EQ(hostPlatform.liveAllocations - liveBefore, 1u + 76 + 28) << "one allocation per table";

    // Every symbol decodes from its canonical code with its own bit count.
    uint32_t next[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x190};
    next[7] = 0;
    uint32_t code8b = 0xC0;
    for (uint32_t s = 0; s < 288; ++s) {
        uint32_t len = lengths[s];
        uint32_t code = s < 144 ? next[8]++ : s < 256 ? next[9]++ : s < 280 ? next[7]++ : code8b++;
        std::vector<int> bits;
        for (uint32_t i = len; i-- > 0;) bits.push_back(int((code >> i) & 1));
        uint32_t used;
        const HuftEntry* e = lookup(b.handle, b.width, bits, &used);
        EXPECT_EQ(used, len) << s;
        if (s < 256) {
            EXPECT_EQ(e->operation, HUFT_OP_LITERAL) << s;
            EXPECT_EQ(e->value, s) << s;
        } else if (s == 256) {
            EXPECT_EQ(e->operation, HUFT_OP_END_OF_BLOCK);
        } else {
            EXPECT_EQ(e->operation, extra[s - 257]) << s;
        }
    }
    freeHuftChain(b.handle);
    EXPECT_EQ(hostPlatform.liveAllocations, liveBefore) << "every table released once";
}

TEST(HuftTable, LongCodesDecodeThroughSeveralLevels) {
    // One code of each length 1..15 plus a second of length 15: complete, with
    // sub-tables of sub-tables at wanted width 3.
    std::vector<uint16_t> lengths;
    for (uint16_t l = 1; l <= 15; ++l) lengths.push_back(l);
    lengths.push_back(15);
    Build b = build(lengths, 3);
    ASSERT_EQ(b.result, HUFT_OK);
    ASSERT_EQ(b.width, 3u);
    for (uint32_t s = 0; s < lengths.size(); ++s) {
        // Code of symbol s: s ones then a zero; the last is all ones.
        std::vector<int> bits(lengths[s], 1);
        if (s < 15) bits.back() = 0;
        uint32_t used;
        const HuftEntry* e = lookup(b.handle, b.width, bits, &used);
        EXPECT_EQ(e->operation, HUFT_OP_LITERAL) << s;
        EXPECT_EQ(e->value, s);
        EXPECT_EQ(used, lengths[s]);
    }
    freeHuftChain(b.handle);
}

TEST(HuftTable, FreeingNoneDoesNothing) {
    uint32_t before = hostPlatform.liveAllocations;
    freeHuftChain(nullptr);
    EXPECT_EQ(hostPlatform.liveAllocations, before);
}

TEST(HuftTable, OutOfMemoryReleasesWhatWasMadeAndAborts) {
    std::vector<uint16_t> lengths = fixedLiteralLengths();
    std::vector<uint16_t> base(31, 7), extra(31, 2);
    // 105 tables in all: fail at the first, in the middle and at the last.
    for (int64_t allowed : {0, 1, 50, 104}) {
        SCOPED_TRACE(allowed);
        hostPlatform.boxes.clear();
        hostPlatform.allocationsBeforeFailure = allowed;
        uint32_t before = hostPlatform.liveAllocations;
        HuftEntry* handle = nullptr;
        uint32_t width = 7;
        int32_t code = runGuarded([&] {
            buildHuftTable(lengths.data(), 288, 257, base.data(), extra.data(), handle, width);
        });
        EXPECT_EQ(code, 2);
        EXPECT_EQ(hostPlatform.liveAllocations, before);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, TEXT_NOT_ENOUGH_MEMORY);
    }
    hostPlatform.allocationsBeforeFailure = -1;
}

// Every slot of every table reachable from the root is set (no slot keeps
// its zero fill: a slot always accounts for at least one bit).
void expectEverySlotSet(const HuftEntry* table, uint32_t width) {
    for (uint32_t i = 0; i < (1u << width); ++i) {
        const HuftEntry& e = table[i];
        ASSERT_GE(e.bits, 1) << "slot " << i;
        if (e.operation > HUFT_OP_LITERAL && e.operation != HUFT_OP_INVALID)
            expectEverySlotSet(e.link, e.operation - HUFT_OP_LITERAL);
    }
}

TEST(HuftTable, RandomCompleteCodesDecodeEverySymbolAtEveryWidth) {
    std::mt19937 random(4242);
    for (int round = 0; round < 300; ++round) {
        // A random complete code: split random leaves until there are enough.
        uint32_t count = 2 + uint32_t(random() % 287);
        uint32_t used = 2 + uint32_t(random() % (count - 1));
        std::vector<uint16_t> leaves = {0};
        while (leaves.size() < used) {
            size_t pick = random() % leaves.size();
            if (leaves[pick] == HUFT_MAX_CODE_BITS) continue;
            uint16_t deeper = uint16_t(leaves[pick] + 1);
            leaves[pick] = deeper;
            leaves.push_back(deeper);
        }
        std::vector<uint32_t> symbols(count);
        for (uint32_t s = 0; s < count; ++s) symbols[s] = s;
        std::shuffle(symbols.begin(), symbols.end(), random);
        std::vector<uint16_t> lengths(count, 0);
        for (size_t i = 0; i < leaves.size(); ++i) lengths[symbols[i]] = leaves[i];
        uint32_t wanted = 1 + uint32_t(random() % 15);
        SCOPED_TRACE(testing::Message() << "round " << round << " symbols " << used << " wanted " << wanted);

        Build b = build(lengths, wanted);
        ASSERT_EQ(b.result, HUFT_OK);
        expectEverySlotSet(b.handle, b.width);
        // Canonical codes, then each decoded from its bits.
        uint32_t lengthCount[16] = {}, next[16] = {};
        for (uint16_t l : lengths) ++lengthCount[l];
        lengthCount[0] = 0;
        for (uint32_t bits = 1, code = 0; bits < 16; ++bits) next[bits] = code = (code + lengthCount[bits - 1]) << 1;
        for (uint32_t s = 0; s < count; ++s) {
            if (!lengths[s]) continue;
            uint32_t code = next[lengths[s]]++;
            std::vector<int> codeBits;
            for (uint32_t i = lengths[s]; i-- > 0;) codeBits.push_back(int((code >> i) & 1));
            uint32_t usedBits;
            const HuftEntry* e = lookup(b.handle, b.width, codeBits, &usedBits);
            ASSERT_EQ(e->operation, s < 256 ? HUFT_OP_LITERAL : HUFT_OP_END_OF_BLOCK) << s;
            ASSERT_EQ(e->value, s);
            ASSERT_EQ(usedBits, lengths[s]) << s;
        }
        freeHuftChain(b.handle);
        ASSERT_EQ(hostPlatform.liveAllocations, 0u);
    }
}

} // namespace
