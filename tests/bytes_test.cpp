#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"

namespace {

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    uint32_t capacity;
    const char* expected;
};

TEST(FormatText, FormatsTheCatalogueConversionsWithinTheBuffer) {
    const FormatCase cases[] = {
        {"%d file(s) unzipped successfully", {argNumber(3)}, 100, "3 file(s) unzipped successfully"},
        {"disk %d in drive %s.", {argNumber(12), argText("A:")}, 100, "disk 12 in drive A:."},
        {"Bad CRC %08lx (should be %08lx)", {argHex(0xabc), argHex(0xDEADBEEF)}, 100,
         "Bad CRC 00000abc (should be deadbeef)"},
        {"%d", {argNumber(-2147483647 - 1)}, 100, "-2147483648"},
        {"%u%%", {argNumber(-1)}, 100, "4294967295%"},
        {"Unzipping %s", {argText("a-long-name")}, 14, "Unzipping a-l"},
        {"%s", {argText("abc")}, 1, ""},
        {"missing %s and %d", {}, 100, "missing  and 0"},
    };
    for (const FormatCase& c : cases) {
        char buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        formatText(buffer, c.capacity, c.format, c.args.data(), uint32_t(c.args.size()));
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(buffer[c.capacity], 'x') << "wrote past the buffer: " << c.format;
    }
}

TEST(Texts, CopyAndAppendStopAtTheCapacityAndSayWhenCut) {
    char buffer[8] = {};
    EXPECT_TRUE(copyText(buffer, "abc", sizeof buffer));
    EXPECT_TRUE(appendText(buffer, "defg", sizeof buffer));
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_FALSE(appendText(buffer, "h", sizeof buffer));
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_FALSE(copyText(buffer, "0123456789", sizeof buffer));
    EXPECT_STREQ(buffer, "0123456");
}

TEST(Bytes, LittleEndianFieldsReadTheSameOnEveryTarget) {
    const uint8_t raw[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(readU16(raw), 0x5678);
    EXPECT_EQ(readU32(raw), 0x12345678u);
    uint8_t out[4];
    writeU32(out, 0xA1B2C3D4u);
    EXPECT_EQ(readU32(out), 0xA1B2C3D4u);
}

} // namespace
