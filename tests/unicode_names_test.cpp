// Unicode names, exact times and double-byte paths: the extra-field parser
// on its own, the strict UTF-8 check, the path scans under a simulated code
// page 932, and whole extractions of hand-made archives.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "extract/extra_fields.h"
#include "extract/output_files.h"
#include "extract/safe_names.h"
#include "platform/host/host_platform.h"
#include "tests/extract_support.h"

namespace {

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}
void put64(std::vector<uint8_t>& v, uint64_t x) {
    put32(v, uint32_t(x));
    put32(v, uint32_t(x >> 32));
}
std::vector<uint8_t> field(uint16_t tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v;
    put16(v, tag);
    put16(v, uint16_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}
std::vector<uint8_t> ntfs(uint64_t modified, uint64_t accessed, uint64_t created) {
    std::vector<uint8_t> body = {0, 0, 0, 0};
    put16(body, 1);
    put16(body, 24);
    put64(body, modified);
    put64(body, accessed);
    put64(body, created);
    return field(EXTRA_NTFS, body);
}
std::vector<uint8_t> unixTime(uint8_t flags, int32_t seconds) {
    std::vector<uint8_t> body = {flags};
    put32(body, uint32_t(seconds));
    return field(EXTRA_UNIX_TIME, body);
}
std::vector<uint8_t> unicodePath(const std::string& stored, const std::string& name, uint8_t version = 1) {
    std::vector<uint8_t> body = {version};
    put32(body, crcOf(bytesOf(stored)));
    body.insert(body.end(), name.begin(), name.end());
    return field(EXTRA_UNICODE_PATH, body);
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint64_t TICKS_1970 = 116444736000000000ULL;
constexpr uint64_t TICKS_PER_SECOND = 10000000ULL;
uint64_t ticksOf(int64_t seconds) { return uint64_t(int64_t(TICKS_1970) + seconds * int64_t(TICKS_PER_SECOND)); }

struct ParseCase {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t modified, accessed, created;
    const char* unicodeName;  // null: none taken
};

TEST(ExtraFields, EachFieldIsReadOnlyWhenWholeAndNtfsWins) {
    const std::string stored = "name.txt";
    const ParseCase cases[] = {
        {"nothing", {}, 0, 0, 0, nullptr},
        {"ntfs", ntfs(11, 22, 33), 11, 22, 33, nullptr},
        {"unix time", unixTime(1, 1552206615), ticksOf(1552206615), 0, 0, nullptr},
        {"unix time before 1970 is signed", unixTime(1, -86400), ticksOf(-86400), 0, 0, nullptr},
        {"unix time without its modified bit", unixTime(2, 1552206615), 0, 0, 0, nullptr},
        {"ntfs wins over an earlier unix time", unixTime(1, 5) + ntfs(11, 0, 0), 11, 0, 0, nullptr},
        {"ntfs wins over a later unix time", ntfs(11, 0, 0) + unixTime(1, 5), 11, 0, 0, nullptr},
        {"first ntfs field counts", ntfs(11, 0, 0) + ntfs(99, 99, 99), 11, 0, 0, nullptr},
        {"ntfs attribute cut short", field(EXTRA_NTFS, {0, 0, 0, 0, 1, 0, 24, 0, 1, 2, 3}), 0, 0, 0, nullptr},
        {"field running past the end", unixTime(1, 5) + std::vector<uint8_t>{0x0A, 0, 0xFF, 0}, ticksOf(5), 0, 0,
         nullptr},
        {"matching unicode path", unicodePath(stored, "Grüße.txt"), 0, 0, 0, "Grüße.txt"},
        {"unicode path of another name", unicodePath("old.txt", "Grüße.txt"), 0, 0, 0, nullptr},
        {"unicode path of an unknown version", unicodePath(stored, "x.txt", 2), 0, 0, 0, nullptr},
        {"unicode path and times together", ntfs(11, 0, 0) + unicodePath(stored, "ü"), 11, 0, 0, "ü"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExtraFieldsRecord fields;
        parseExtraFields(c.bytes.data(), uint32_t(c.bytes.size()), stored.data(), uint32_t(stored.size()), &fields);
        EXPECT_EQ(fields.modified, c.modified);
        EXPECT_EQ(fields.accessed, c.accessed);
        EXPECT_EQ(fields.created, c.created);
        if (c.unicodeName)
            EXPECT_EQ(std::string(fields.unicodeName, fields.unicodeNameLength), c.unicodeName);
        else
            EXPECT_EQ(fields.unicodeName, nullptr);
    }
}

TEST(Utf8, OnlyWellFormedTextPasses) {
    const std::pair<const char*, bool> cases[] = {
        {"plain", true},           {"Gr\xC3\xBC\xC3\x9F" "e", true},  {"\xE4\xB8\x96", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\xAE", false},               {"\xC1\xBF", false},
        {"\xE0\x80\xAE", false},    {"\xF0\x80\x80\xAE", false},       {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false},      {"\x80", false},
        {"\xC3", false},            {"\xE4\xB8", false},               {"\xE4\x41\x96", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid) << text;
}

TEST(SafeNames, UnicodeSuperscriptPortsAreDevicesWhateverTheCodePage) {
    for (uint32_t codePage : {1252u, 932u}) {
        resetHostPlatform();
        hostPlatform.codePage = codePage;
        const std::pair<const char*, bool> cases[] = {
            {"COM\xC2\xB9", true},      {"lpt\xC2\xB3.txt", true}, {"d/Com\xC2\xB2 .log", true},
            {"COM\xC2\xB4", false},     {"COM\xC2\xB9x", false},   {"\xEF\xBC\x8E\xEF\xBC\x8E/a", false},
            {"a\xEF\xBC\x8F..\xEF\xBC\x8F" "b", false},
        };
        for (const auto& [name, unsafe] : cases) EXPECT_EQ(isUnsafeEntryName(name), unsafe) << name;
    }
    resetHostPlatform();
}

// Under code page 932, 0x95 0x5C is one character (U+8868) and 0x83 0x2F
// stands for a lead byte followed by a '/' value: neither second byte is a
// separator. Under 1252 the same bytes are two characters each.
TEST(DoubleBytePaths, TrailBytesThatLookLikeSeparatorsAreNoSeparators) {
    struct Case {
        const char* path;
        const char* last932;
        bool ends932;
        const char* last1252;
        bool ends1252;
    } cases[] = {
        {"C:\\d\\\x95\x5C", "\x95\x5C", false, "", true},
        {"C:\\d\\\x83\x2F" "a", "\x83\x2F" "a", false, "a", false},
        {"\x95\x5C\\x.txt", "x.txt", false, "x.txt", false},
        {"C:\\\x95\x5C\\", "", true, "", true},
    };
    for (const Case& c : cases) {
        resetHostPlatform();
        hostPlatform.codePage = 932;
        EXPECT_STREQ(lastComponent(c.path), c.last932) << c.path;
        EXPECT_EQ(endsWithSeparator(c.path), c.ends932) << c.path;
        char appended[32];
        copyText(appended, c.path, sizeof appended);
        appendSeparator(appended, sizeof appended);
        EXPECT_EQ(std::string(appended), std::string(c.path) + (c.ends932 ? "" : "\\")) << c.path;
        hostPlatform.codePage = 1252;
        EXPECT_STREQ(lastComponent(c.path), c.last1252) << c.path;
        EXPECT_EQ(endsWithSeparator(c.path), c.ends1252) << c.path;
    }
    resetHostPlatform();
    hostPlatform.codePage = 932;
    // A device name or ".." behind a trail byte is still found, and a trail
    // byte is never taken for the ':' of a drive.
    EXPECT_TRUE(isUnsafeEntryName("\x95\x5C/../x"));
    EXPECT_TRUE(isUnsafeEntryName("\x95\x5C/con.txt"));
    EXPECT_FALSE(isUnsafeEntryName("\x95\x5C.txt"));
    EXPECT_FALSE(isUnsafeEntryName("\x81\x3A.txt"));
    resetHostPlatform();
}

// Whole runs: the names the entries come out under, and their times. The
// host double's texts are UTF-8 as on the NT family...
TEST(UnicodeExtraction, NamesAndTimesComeFromFlagsAndFields) {
    prepareHostSession();
    TempFolder root;
    std::vector<ZipEntry> entries;
    ZipEntry utf8 = stored("\xE4\xB8\x96/Gr\xC3\xBC\xC3\x9F" "e.txt", bytesOf("utf-8"));
    utf8.flags = 0x800;
    utf8.extra = ntfs(ticksOf(1552206615) + 1234567, ticksOf(1552206700), 0);
    entries.push_back(utf8);
    ZipEntry field = stored("old.txt", bytesOf("field"));
    field.extra = unixTime(1, 1000000001) + unicodePath("old.txt", "new-\xC3\xBC.txt");
    entries.push_back(field);
    entries.push_back(stored("dos.txt", bytesOf("dos")));
    // As 7-Zip writes them: the times in the directory's copy only.
    ZipEntry central = stored("central.txt", bytesOf("central"));
    central.centralExtra = ntfs(ticksOf(1600000000), ticksOf(1600000100), 0);
    entries.push_back(central);
    // A name field the directory does not carry is not what listings show:
    // the stored name stays.
    ZipEntry local = stored("local.txt", bytesOf("local"));
    local.extra = unicodePath("local.txt", "renamed.txt");
    local.centralExtra = std::vector<uint8_t>{};
    entries.push_back(local);
    std::string archive = root / "a.zip";
    writeHostFile(archive, buildZip(entries));
    prepareExtraction(root.path(), "out", archive);
    ASSERT_EQ(extractPrepared(), 0) << hostPlatform.boxes.at(0).text;
    auto tree = readTree(root / "out");
    std::vector<std::string> names;
    for (const auto& [name, file] : tree) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"central.txt", "dos.txt", "local.txt", "new-\xC3\xBC.txt", "\xE4\xB8\x96",
                                               "\xE4\xB8\x96/Gr\xC3\xBC\xC3\x9F" "e.txt"}));
    EXPECT_EQ(tree["\xE4\xB8\x96/Gr\xC3\xBC\xC3\x9F" "e.txt"].mtime, 1552206615);
    EXPECT_EQ(tree["new-\xC3\xBC.txt"].mtime, 1000000001);
    EXPECT_EQ(tree["central.txt"].mtime, 1600000000);
    // The DOS time, read as local time.
    struct tm noon = {};
    noon.tm_year = 110;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    EXPECT_EQ(tree["dos.txt"].mtime, int64_t(mktime(&noon)));
}

// ...and ANSI texts under code page 932 as on Windows 9x: Shift-JIS names
// whose folder and file end in 0x5C.
TEST(UnicodeExtraction, ShiftJisNamesEndingInTrailByte5CKeepTheirFolders) {
    prepareHostSession();
    TempFolder root;
    hostPlatform.codePage = 932;
    std::string archive = root / "a.zip";
    writeHostFile(archive, buildZip({stored("\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt", bytesOf("sjis")),
                                     stored("\x94\x5C/", {}), stored("\x95\x5C", bytesOf("file"))}));
    prepareExtraction(root.path(), "out", archive);
    ASSERT_EQ(extractPrepared(), 0) << hostPlatform.boxes.at(0).text;
    auto tree = readTree(root / "out");
    std::vector<std::string> names;
    for (const auto& [name, file] : tree) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt",
                                               "\x94\x5C", "\x95\x5C"}));
    EXPECT_TRUE(tree["\x94\x5C"].folder);
    EXPECT_EQ(tree["\x95\x5C"].bytes, bytesOf("file"));
}

TEST(UnicodeExtraction, UnsafeOrMalformedUnicodeNamesAreRefusedBeforeAnythingIsMade) {
    const char* names[] = {"COM\xC2\xB9.txt", "a/\xC0\xAE\xC0\xAE/x", "\xE0\x80\xAE\xE0\x80\xAE/x", "x\xFF"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        prepareHostSession();
        TempFolder root;
        ZipEntry e = stored(name, bytesOf("x"));
        e.flags = 0x800;
        std::string archive = root / "a.zip";
        writeHostFile(archive, buildZip({e}));
        prepareExtraction(root.path(), "out", archive);
        EXPECT_EQ(extractPrepared(), 3);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text.rfind("Unsafe file name in Zip file: ", 0), 0u);
        EXPECT_TRUE(readTree(root / "out").empty());
    }
}

} // namespace
