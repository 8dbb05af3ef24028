#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "base/crc32.h"

namespace {

uint32_t byteWiseCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

TEST(Crc32, KnownValues) {
    const char* check = "123456789";
    EXPECT_EQ(~crcUpdateRegister(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(check), 9),
              0xCBF43926u);
    EXPECT_EQ(~crcUpdateRegister(0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(crcTable[1], 0x77073096u);
    EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, EightBytesAStepEqualsTheByteWiseRuleAndZlibAtEveryLengthAndAlignment) {
    std::mt19937 random(1951);
    std::vector<uint8_t> data(4096 + 16);
    for (auto& b : data) b = uint8_t(random());
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 2047, 2048, 4096}) {
            const uint8_t* p = data.data() + offset;
            uint32_t expected = uint32_t(crc32(0, p, uInt(n)));
            EXPECT_EQ(~crcUpdateRegister(0xFFFFFFFF, p, uint32_t(n)), expected) << offset << " " << n;
            EXPECT_EQ(byteWiseCrc(p, n), expected);
        }
    }
}

// Runs of 64 bytes and more fold 64 bytes a step where the processor
// multiplies without carries (then four, one and no 16-byte blocks and a
// tail of 0 to 15 bytes remain): every length from 64 to 400 at three
// alignments, and from a register that is not the preset.
TEST(Crc32, LongRunsEqualZlibAtEveryLength) {
    std::mt19937 random(2026);
    std::vector<uint8_t> data(400 + 3);
    for (auto& b : data) b = uint8_t(random());
    for (size_t offset = 0; offset < 3; ++offset) {
        for (size_t n = 64; n <= 400; ++n) {
            const uint8_t* p = data.data() + offset;
            const uint32_t head = uint32_t(crc32(0, p, 5));
            EXPECT_EQ(~crcUpdateRegister(0xFFFFFFFF, p, uint32_t(n)), uint32_t(crc32(0, p, uInt(n))))
                << offset << " " << n;
            EXPECT_EQ(~crcUpdateRegister(~head, p + 5, uint32_t(n - 5)), uint32_t(crc32(0, p, uInt(n))))
                << offset << " " << n;
        }
    }
}

TEST(Crc32, UpdatesTheEntryRegisterPieceByPiece) {
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 5));
    uint32_t crc = 0xFFFFFFFF;
    crc = crcUpdateRegister(crc, data.data(), 2048);
    crc = crcUpdateRegister(crc, data.data() + 2048, 3);
    crc = crcUpdateRegister(crc, data.data() + 2051, uint32_t(data.size() - 2051));
    EXPECT_EQ(~crc, uint32_t(crc32(0, data.data(), uInt(data.size()))));
}

} // namespace
