// The inflater: block types, the window and its hand-over, the data errors,
// the end of the data, and agreement with zlib over varied data.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "platform/host/host_platform.h"
#include "runtime/fixed_texts.h"
#include "tests/inflate_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A final fixed block holding the given literals, then end-of-block.
Bytes fixedLiterals(const Bytes& literals, bool final = true) {
    BitWriter w;
    w.bits(final, 1);
    w.bits(1, 2);
    for (uint8_t b : literals) w.fixedLiteral(b);
    w.fixedLiteral(256);
    return w.finish();
}

TEST(Inflate, SmallStreamsFromTheFormat) {
    struct Case {
        const char* name;
        Bytes packed;
        int32_t result;
        Bytes output;
    } cases[] = {
        {"final fixed block with only end-of-block", {0x03, 0x00}, INFLATE_OK, {}},
        {"final empty stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, INFLATE_OK, {}},
        {"stored block of 3 bytes", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, INFLATE_OK, {'a', 'b', 'c'}},
        {"stored block whose NLEN is no complement", {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'},
         INFLATE_ERR_DATA, {}},
        {"reserved block type 3", {0x07}, INFLATE_ERR_FORMAT, {}},
        {"fixed literals", fixedLiterals({'x', 'y', 0, 255, 143, 144}), INFLATE_OK, {'x', 'y', 0, 255, 143, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InflateRun run = inflateInMemory(c.packed, 1024);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(Inflate, InvalidFixedSymbolsAreDataErrors) {
    struct Case {
        const char* name;
        uint32_t literal;
        uint32_t distance; // written after a length symbol when below 32
    } cases[] = {
        {"literal/length 286", 286, 99},
        {"literal/length 287", 287, 99},
        {"distance 30", 257, 30},
        {"distance 31", 257, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedLiteral('a');
        w.fixedLiteral(c.literal);
        if (c.distance < 32) w.fixedDistance(c.distance);
        w.fixedLiteral(256);
        InflateRun run = inflateInMemory(w.finish(), 1024);
        EXPECT_EQ(run.result, INFLATE_ERR_DATA);
        EXPECT_TRUE(run.output.empty()) << "pending window bytes are not handed on";
    }
}

TEST(Inflate, OverlappingCopyOf258AtDistance1RepeatsTheLastByte) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLiteral('q');
    w.fixedLiteral(285); // length 258
    w.fixedDistance(0);  // distance 1
    w.fixedLiteral(256);
    InflateRun run = inflateInMemory(w.finish(), 1024);
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.output, Bytes(259, 'q'));
}

// A distance may reach back to the stream's first byte, and no further, until
// the window has been filled once; zlib calls the rest "too far back". A
// previous stream fills the window with 'A' first, so that a distance that
// wrongly reached before the start would find bytes there to copy.
TEST(Inflate, DistanceBeforeTheStreamStartIsADataError) {
    struct Case {
        const char* name;
        uint32_t literals; // literals before the match
        uint32_t distance;
        int32_t result;
    } cases[] = {
        {"no byte produced yet", 0, 1, INFLATE_ERR_DATA},
        {"one byte before the first", 99, 100, INFLATE_ERR_DATA},
        {"back to the first byte", 100, 100, INFLATE_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(inflateInMemory(zlibDeflate(Bytes(40000, 'A'), 6), 40000).result, INFLATE_OK);
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (uint32_t i = 0; i < c.literals; ++i) w.fixedLiteral('b');
        w.fixedLiteral(259); // length 5
        if (c.distance == 1) {
            w.fixedDistance(0);
        } else {
            w.fixedDistance(13);         // distances 97..128, 5 extra bits
            w.bits(c.distance - 97, 5);
        }
        w.fixedLiteral(256);
        InflateRun run = inflateInMemory(w.finish(), 1024);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, c.result == INFLATE_OK ? Bytes(c.literals + 5, 'b') : Bytes{});
    }
}

// Once the window has been filled, a distance of 32768 is valid wherever the
// stream stands: a stored block of 32768 bytes, then a match at the far end.
TEST(Inflate, AfterAFullWindowTheWholeWindowIsInReach) {
    Bytes first(32768);
    for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 7);
    BitWriter w;
    w.bits(0, 1);
    w.bits(0, 2);
    Bytes stored = {0x00, 0x80, 0xFF, 0x7F}; // LEN 32768 and its complement
    stored.insert(stored.end(), first.begin(), first.end());
    w.alignedBytes(stored);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLiteral(259);   // length 5
    w.fixedDistance(29);   // distances 24577..32768, 13 extra bits
    w.bits(32768 - 24577, 13);
    w.fixedLiteral(256);
    InflateRun run = inflateInMemory(w.finish(), 40000);
    EXPECT_EQ(run.result, INFLATE_OK);
    Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.begin() + 5);
    EXPECT_EQ(run.output, expected);
}

// Dynamic block cases written by hand.
std::vector<uint32_t> literalLengthsWithEnd() {
    // 'a' and 'b' and end-of-block and length symbol 257: four codes of 2 bits.
    std::vector<uint32_t> l(258, 0);
    l['a'] = l['b'] = l[256] = l[257] = 2;
    return l;
}

TEST(Inflate, DynamicHeaderLimits) {
    struct Case {
        const char* name;
        uint32_t hlit, hdist;
        int32_t result;
    } cases[] = {
        {"HLIT 29 (286 codes)", 29, 0, INFLATE_OK},
        {"HLIT 30 (287 codes)", 30, 0, INFLATE_ERR_DATA},
        {"HLIT 31 (288 codes)", 31, 0, INFLATE_ERR_DATA},
        {"HDIST 29 (30 codes)", 1, 29, INFLATE_OK},
        {"HDIST 30 (31 codes)", 1, 30, INFLATE_ERR_DATA},
        {"HDIST 31 (32 codes)", 1, 31, INFLATE_ERR_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> lit = literalLengthsWithEnd();
        lit.resize(257 + c.hlit, 0);
        std::vector<uint32_t> dist(1 + c.hdist, 0);
        dist[0] = 1;
        BitWriter w;
        DynamicCodes codes = writeDynamicHeader(w, true, lit, dist);
        w.code(codes.literalCodes['a'], 2);
        w.code(codes.literalCodes[256], 2);
        InflateRun run = inflateInMemory(w.finish(), 64);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, c.result == INFLATE_OK ? Bytes{'a'} : Bytes{});
    }
}

TEST(Inflate, EmptyAndIncompleteCodesOfADynamicBlock) {
    struct Case {
        const char* name;
        std::vector<uint32_t> literal, distance;
        bool useLength; // write 'a', a length 3 at distance 1, end-of-block
        int32_t result;
        Bytes output;
    } cases[] = {
        {"no distance codes, no length symbol", literalLengthsWithEnd(), {0}, false, INFLATE_OK, {'a'}},
        {"no distance codes, a length symbol", literalLengthsWithEnd(), {0}, true, INFLATE_ERR_DATA, {}},
        {"single distance code of length 1", literalLengthsWithEnd(), {1}, true, INFLATE_OK, {'a', 'a', 'a', 'a'}},
        {"incomplete distance code", literalLengthsWithEnd(), {2, 2, 2}, false, INFLATE_ERR_DATA, {}},
        {"over-subscribed distance code", literalLengthsWithEnd(), {1, 1, 1}, false, INFLATE_ERR_FORMAT, {}},
        {"over-subscribed literal code", std::vector<uint32_t>(257, 1), {1}, false, INFLATE_ERR_FORMAT, {}},
        {"no literal/length codes at all", std::vector<uint32_t>(257, 0), {1}, false, INFLATE_ERR_DATA, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t liveBefore = hostPlatform.liveAllocations;
        BitWriter w;
        DynamicCodes codes = writeDynamicHeader(w, true, c.literal, c.distance);
        if (c.literal[256]) {
            w.code(codes.literalCodes['a'], codes.literalLengths['a']);
            if (c.useLength) {
                w.code(codes.literalCodes[257], 2);
                w.code(0, 1);
            }
            w.code(codes.literalCodes[256], 2);
        }
        InflateRun run = inflateInMemory(w.finish(), 64);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(hostPlatform.liveAllocations, liveBefore) << "the decoder allocates nothing";
    }
}

// A dynamic block whose code lengths are sent with the given code-length
// symbols (and their extra bits), then 'a' and end-of-block, both of which
// the symbols must give length 1.
Bytes dynamicWithRepeats(const std::vector<std::pair<uint32_t, uint32_t>>& clSymbols, uint32_t hlit,
                         uint32_t hdist) {
    // A complete code-length code of 19 symbols: 13 of 4 bits, 6 of 5 bits.
    static const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint32_t> cl(19, 4);
    for (uint32_t s = 13; s < 19; ++s) cl[s] = 5;
    std::vector<uint32_t> clCodes = canonicalCodes(cl);
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(15, 4);
    for (uint32_t s : order) w.bits(cl[s], 3);
    for (auto [symbol, extra] : clSymbols) {
        w.code(clCodes[symbol], cl[symbol]);
        if (symbol == 16) w.bits(extra, 2);
        if (symbol == 17) w.bits(extra, 3);
        if (symbol == 18) w.bits(extra, 7);
    }
    w.code(0, 1); // 'a'
    w.code(1, 1); // end-of-block
    return w.finish();
}

TEST(Inflate, CodeLengthRepeats) {
    using P = std::pair<uint32_t, uint32_t>;
    // Lengths: 'a' (97) and 256 get 1, all others 0.
    struct Case {
        const char* name;
        uint32_t hlit, hdist;
        std::vector<P> symbols;
        int32_t result;
    } cases[] = {
        {"16 as the first symbol repeats zeros", 0, 0,
         {P{16, 3}, P{18, 91 - 11}, P{1, 0}, P{18, 138 - 11}, P{18, 20 - 11}, P{1, 0}, P{0, 0}}, INFLATE_OK},
        {"a run from the literal/length into the distance lengths", 1, 1,
         {P{18, 97 - 11}, P{1, 0}, P{18, 138 - 11}, P{18, 20 - 11}, P{1, 0}, P{17, 3 - 3}}, INFLATE_OK},
        {"a run past the last length", 1, 1,
         {P{18, 97 - 11}, P{1, 0}, P{18, 138 - 11}, P{18, 20 - 11}, P{1, 0}, P{17, 4 - 3}}, INFLATE_ERR_DATA},
        {"16 repeats the previous length", 0, 0,
         {P{18, 97 - 11}, P{1, 0}, P{16, 0}, P{18, 138 - 11}, P{18, 17 - 11}, P{1, 0}, P{0, 0}}, INFLATE_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t liveBefore = hostPlatform.liveAllocations;
        InflateRun run = inflateInMemory(dynamicWithRepeats(c.symbols, c.hlit, c.hdist), 64);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, c.result == INFLATE_OK ? Bytes{'a'} : Bytes{});
        EXPECT_EQ(hostPlatform.liveAllocations, liveBefore);
    }
}

TEST(Inflate, CodeLengthCodeResults) {
    // The code-length code's lengths, in the order they are sent (16, 17, 18,
    // 0, 8, ...), HCLEN = 4 + (count - 4); then filler bits that any decoding
    // would read.
    struct Case {
        const char* name;
        std::vector<uint32_t> sent;
        int32_t result;
    } cases[] = {
        {"no code-length codes at all", {0, 0, 0, 0}, INFLATE_ERR_DATA},
        {"incomplete: two codes of length 2", {0, 0, 2, 2}, INFLATE_ERR_DATA},
        {"over-subscribed: three codes of length 1", {1, 1, 1, 0}, INFLATE_ERR_FORMAT},
        // Only symbol 0 (length 1): every length read is 0, so the
        // literal/length code has no codes, which cannot be decoded with.
        {"single code of length 1, all lengths 0", {0, 0, 0, 1}, INFLATE_ERR_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(uint32_t(c.sent.size() - 4), 4);
        for (uint32_t l : c.sent) w.bits(l, 3);
        for (int i = 0; i < 40; ++i) w.bits(0, 8);
        InflateRun run = inflateInMemory(w.finish(), 64);
        EXPECT_EQ(run.result, c.result);
        EXPECT_TRUE(run.output.empty());
        EXPECT_EQ(hostPlatform.liveAllocations, 0u);
    }
}

// Writes a length/distance pair with the fixed codes (RFC 1951, 3.2.5).
void writeFixedMatch(BitWriter& w, uint32_t length, uint32_t distance) {
    static const uint32_t lengthBases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint32_t lengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    uint32_t l = 28;
    while (lengthBases[l] > length) --l;
    w.fixedLiteral(257 + l);
    w.bits(length - lengthBases[l], lengthBits[l]);
    uint32_t d = 0, base = 1;
    for (;; ++d) {
        uint32_t bits = d < 4 ? 0 : d / 2 - 1;
        if (distance < base + (1u << bits)) {
            w.fixedDistance(d);
            w.bits(distance - base, bits);
            return;
        }
        base += 1u << bits;
    }
}

TEST(Inflate, MatchCopiesEqualAByteWiseCopyAtEveryDistanceAndLength) {
    struct Case {
        uint32_t prefix; // literals before the match
        uint32_t length;
        uint32_t distance;
    };
    std::vector<Case> cases;
    const uint32_t lengths[] = {3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31, 100, 257, 258};
    for (uint32_t distance : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 257u, 1000u})
        for (uint32_t length : lengths) cases.push_back({distance + 5, length, distance});
    // Around the end of the ring: a match that wraps, and sources in the
    // ring's older lap (the stream has written more than one window).
    for (uint32_t before : {1u, 2u, 7u, 8u, 9u, 100u, 257u, 258u})
        for (uint32_t distance : {1u, 5u, 8u, 300u, 32768u - before}) cases.push_back({32768 - before, 258, distance});
    for (uint32_t after : {0u, 1u, 3u, 9u, 200u})
        for (uint32_t distance : {after + 1, after + 7, after + 8, 32000u, 32760u, 32761u, 32764u, 32767u, 32768u})
            for (uint32_t length : {5u, 20u}) cases.push_back({32768 + after, length, distance});

    std::mt19937 random(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prefix " << c.prefix << " length " << c.length << " distance "
                                        << c.distance);
        Bytes expected;
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (uint32_t i = 0; i < c.prefix; ++i) {
            // Few distinct bytes, so that a copy from the wrong place shows.
            uint8_t b = uint8_t('a' + random() % 23);
            expected.push_back(b);
            w.fixedLiteral(b);
        }
        writeFixedMatch(w, c.length, c.distance);
        for (uint32_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.distance]);
        w.fixedLiteral('!');
        expected.push_back('!');
        w.fixedLiteral(256);
        InflateRun run = inflateInMemory(w.finish(), expected.size() + 16);
        ASSERT_EQ(run.result, INFLATE_OK);
        ASSERT_TRUE(run.output == expected);
    }
}

} // namespace
