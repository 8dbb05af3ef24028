// Unicode names, exact times and double-byte paths: the extra-field parser
// on its own, the strict UTF-8 check, the path scans under a simulated code
// page 932, and whole extractions of hand-made archives.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "extract/extra_fields.h"
#include "extract/paths.h"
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
    return field(ZIP_EXTRA_NTFS, body);
}
std::vector<uint8_t> unixTime(uint8_t flags, uint32_t seconds) {
    std::vector<uint8_t> body = {flags};
    put32(body, seconds);
    return field(ZIP_EXTRA_EXTENDED_TIME, body);
}
// Info-ZIP's old Unix field and PKWARE's Unix field: access and modification
// time; the local copy goes on with the owner (and PKWARE's with more).
std::vector<uint8_t> unixOwnerField(uint16_t tag, uint32_t accessed, uint32_t modified, bool local = true) {
    std::vector<uint8_t> body;
    put32(body, accessed);
    put32(body, modified);
    if (local) {
        put16(body, 501);
        put16(body, 20);
    }
    return field(tag, body);
}
std::vector<uint8_t> unicodePath(const std::string& stored, const std::string& name, uint8_t version = 1) {
    std::vector<uint8_t> body = {version};
    put32(body, crcOf(bytesOf(stored)));
    body.insert(body.end(), name.begin(), name.end());
    return field(ZIP_EXTRA_UNICODE_PATH, body);
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint64_t TICKS_1970 = 116444736000000000ULL;
constexpr uint64_t TICKS_PER_SECOND = 10000000ULL;
uint64_t ticksOf(int64_t seconds) { return uint64_t(int64_t(TICKS_1970) + seconds * int64_t(TICKS_PER_SECOND)); }
// 2039-01-01, and the last second a 32-bit count reaches (2106-02-07).
constexpr uint32_t SECONDS_2039 = 2177452800u;
constexpr uint32_t SECONDS_LAST = 0xFFFFFFFFu;

struct ParseCase {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t modified, accessed, created;
    const char* unicodeName;  // null: none taken
};

TEST(ExtraFields, EachFieldIsReadOnlyWhenWholeAndTheBestTimeFieldWins) {
    const std::string stored = "name.txt";
    const uint16_t ux = ZIP_EXTRA_INFOZIP_UNIX, pk = ZIP_EXTRA_PKWARE_UNIX;
    const ParseCase cases[] = {
        {"nothing", {}, 0, 0, 0, nullptr},
        {"ntfs", ntfs(11, 22, 33), 11, 22, 33, nullptr},
        {"unix time", unixTime(1, 1552206615), ticksOf(1552206615), 0, 0, nullptr},
        {"unix time in 2039 is unsigned", unixTime(1, SECONDS_2039), ticksOf(SECONDS_2039), 0, 0, nullptr},
        {"unix time at its last second", unixTime(1, SECONDS_LAST), ticksOf(SECONDS_LAST), 0, 0, nullptr},
        {"unix time without its modified bit", unixTime(2, 1552206615), 0, 0, 0, nullptr},
        {"ux field, local copy", unixOwnerField(ux, 7, 1552206615), ticksOf(1552206615), 0, 0, nullptr},
        {"ux field, central copy", unixOwnerField(ux, 7, 1552206615, false), ticksOf(1552206615), 0, 0, nullptr},
        {"ux field in 2106", unixOwnerField(ux, 7, SECONDS_LAST), ticksOf(SECONDS_LAST), 0, 0, nullptr},
        {"ux field cut short", field(ux, {1, 2, 3, 4, 5, 6, 7}), 0, 0, 0, nullptr},
        {"pkware unix field", unixOwnerField(pk, 7, 1600000000), ticksOf(1600000000), 0, 0, nullptr},
        {"pkware unix field cut short", field(pk, {1, 2, 3, 4}), 0, 0, 0, nullptr},
        {"ux wins over an earlier pkware field", unixOwnerField(pk, 0, 5) + unixOwnerField(ux, 0, 6), ticksOf(6), 0,
         0, nullptr},
        {"ux wins over a later pkware field", unixOwnerField(ux, 0, 6) + unixOwnerField(pk, 0, 5), ticksOf(6), 0, 0,
         nullptr},
        {"unix time wins over an earlier ux field", unixOwnerField(ux, 0, 6) + unixTime(1, 7), ticksOf(7), 0, 0,
         nullptr},
        {"unix time wins over a later ux field", unixTime(1, 7) + unixOwnerField(ux, 0, 6), ticksOf(7), 0, 0, nullptr},
        {"ux stands in for a unix time without its modified bit", unixTime(2, 7) + unixOwnerField(ux, 0, 6),
         ticksOf(6), 0, 0, nullptr},
        {"first ux field counts", unixOwnerField(ux, 0, 6) + unixOwnerField(ux, 0, 9), ticksOf(6), 0, 0, nullptr},
        {"ntfs wins over an earlier unix time", unixTime(1, 5) + ntfs(11, 0, 0), 11, 0, 0, nullptr},
        {"ntfs wins over a later unix time", ntfs(11, 0, 0) + unixTime(1, 5), 11, 0, 0, nullptr},
        {"ntfs wins over every unix field", unixOwnerField(pk, 0, 4) + unixOwnerField(ux, 0, 5) + ntfs(11, 0, 0),
         11, 0, 0, nullptr},
        {"ntfs without a modification time leaves the ux time", unixOwnerField(ux, 0, 5) + ntfs(0, 0, 0), ticksOf(5),
         0, 0, nullptr},
        {"first ntfs field counts", ntfs(11, 0, 0) + ntfs(99, 99, 99), 11, 0, 0, nullptr},
        {"ntfs attribute cut short", field(ZIP_EXTRA_NTFS, {0, 0, 0, 0, 1, 0, 24, 0, 1, 2, 3}), 0, 0, 0, nullptr},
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

// Each time field in either copy of the fields, the best kind winning: a
// local NTFS field over the directory's extended timestamp, the directory's
// extended timestamp over a local Unix field; times after 2038 as they are.
TEST(UnicodeExtraction, TimesComeFromTheBestFieldOfEitherCopy) {
    const uint16_t ux = ZIP_EXTRA_INFOZIP_UNIX, pk = ZIP_EXTRA_PKWARE_UNIX;
    struct Case {
        const char* name;
        std::vector<uint8_t> local, central;
        int64_t mtime;
    };
    const Case cases[] = {
        {"ux.txt", unixOwnerField(ux, 5, 1300000001), unixOwnerField(ux, 5, 1300000001, false), 1300000001},
        {"pkware.txt", unixOwnerField(pk, 5, 1300000003), {}, 1300000003},
        {"2039.txt", unixTime(3, SECONDS_2039), unixTime(1, SECONDS_2039), SECONDS_2039},
        {"2106.txt", unixOwnerField(ux, 5, SECONDS_LAST), unixOwnerField(ux, 5, SECONDS_LAST, false), SECONDS_LAST},
        {"local-ntfs.txt", ntfs(ticksOf(1300000005), 0, 0), unixTime(1, 1300000007), 1300000005},
        {"central-ut.txt", unixOwnerField(ux, 5, 1300000009), unixTime(1, 1300000011), 1300000011},
        {"central-ux.txt", unixOwnerField(pk, 5, 1300000013), unixOwnerField(ux, 5, 1300000015, false), 1300000015},
    };
    prepareHostSession();
    TempFolder root;
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        ZipEntry e = stored(c.name, bytesOf(c.name));
        e.extra = c.local;
        e.centralExtra = c.central;
        entries.push_back(e);
    }
    std::string archive = root / "a.zip";
    writeHostFile(archive, buildZip(entries));
    prepareExtraction(root.path(), "out", archive);
    ASSERT_EQ(extractPrepared(), 0) << hostPlatform.boxes.at(0).text;
    auto tree = readTree(root / "out");
    for (const Case& c : cases) EXPECT_EQ(tree[c.name].mtime, c.mtime) << c.name;
}

// Names without flag bit 11 or a matching Unicode Path field: UTF-8 from
// Unix and OS X writers when the bytes are valid UTF-8, else in the OEM code
// page, from every host. The host double stands for the NT family here,
// where an OEM name becomes UTF-8, and the safe-name rules see that form.
TEST(UnicodeExtraction, NamesWithoutAUnicodeMarkAreUtf8FromUnixAndOemOtherwise) {
    const uint16_t dos = 20, ntfsHost = 0x0A14, unixHost = 0x031E, osX = 0x1315;
    const std::string uebersicht = "\xC3\x9C" "bersicht.txt";  // Übersicht.txt in UTF-8
    const std::string oelfaesser = "\x99lf\x84sser.txt";       // Ölfässer.txt in code page 437
    struct Case {
        const char* what;
        uint32_t oemCodePage;
        uint16_t madeBy, flags;
        std::string stored;
        std::vector<uint8_t> extra;
        const char* written;  // null: refused as unsafe
    };
    const Case cases[] = {
        {"flag bit 11 from a DOS host", 437, dos, 0x800, "Gr\xC3\xBC\xC3\x9F" "e.txt", {}, "Gr\xC3\xBC\xC3\x9F" "e.txt"},
        {"Info-ZIP zip on Unix", 437, unixHost, 0, uebersicht, {}, "\xC3\x9C" "bersicht.txt"},
        {"an OS X archiver", 437, osX, 0, "\xE6\x97\xA5\xE6\x9C\xAC.txt", {}, "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        // ├£bersicht.txt: what a DOS writer that stored these bytes meant.
        {"UTF-8 bytes from a DOS host", 437, dos, 0, uebersicht, {}, "\xE2\x94\x9C\xC2\xA3" "bersicht.txt"},
        {"UTF-8 bytes from an NTFS host", 437, ntfsHost, 0, uebersicht, {}, "\xE2\x94\x9C\xC2\xA3" "bersicht.txt"},
        {"code page 437 from a DOS host", 437, dos, 0, oelfaesser, {}, "\xC3\x96lf\xC3\xA4sser.txt"},
        {"code page 437 from Unix, no UTF-8", 437, unixHost, 0, oelfaesser, {}, "\xC3\x96lf\xC3\xA4sser.txt"},
        {"code page 850", 850, dos, 0, "\x9Bre.txt", {}, "\xC3\xB8re.txt"},
        {"code page 866", 866, dos, 0, "\x8F\xE0\xA8\xA2\xA5\xE2.txt", {},
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
        // 表 is 95 5C in code page 932: its trail byte is no separator.
        {"code page 932", 932, ntfsHost, 0, "\x95\x5C.txt", {}, "\xE8\xA1\xA8.txt"},
        {"a Unicode Path field over an OEM name", 437, dos, 0, oelfaesser,
         unicodePath(oelfaesser, "\xC3\x96l.txt"), "\xC3\x96l.txt"},
        // COM² in code page 437 (FD): a device, though ANSI would read COMý.
        {"a device only in the OEM form", 437, dos, 0, "COM\xFD.txt", {}, nullptr},
        {"no valid UTF-8 under flag bit 11", 437, unixHost, 0x800, "x\xFF.txt", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareHostSession();
        hostPlatform.oemCodePage = c.oemCodePage;
        TempFolder root;
        ZipEntry e = stored(c.stored, bytesOf("x"));
        e.versionMadeBy = c.madeBy;
        e.flags = c.flags;
        e.extra = c.extra;
        std::string archive = root / "a.zip";
        writeHostFile(archive, buildZip({e}));
        prepareExtraction(root.path(), "out", archive);
        auto tree = [&] {
            std::vector<std::string> names;
            for (const auto& [name, file] : readTree(root / "out")) names.push_back(name);
            return names;
        };
        if (c.written) {
            ASSERT_EQ(extractPrepared(), 0) << hostPlatform.boxes.at(0).text;
            EXPECT_EQ(tree(), std::vector<std::string>{c.written});
        } else {
            EXPECT_EQ(extractPrepared(), 3); // an unsafe name
            ASSERT_EQ(hostPlatform.boxes.size(), 1u);
            EXPECT_EQ(hostPlatform.boxes[0].text.rfind("Unsafe file name in Zip file: ", 0), 0u);
            EXPECT_TRUE(tree().empty());
        }
    }
    resetHostPlatform();
}

// ...and ANSI texts under code page 932 as on Windows 9x, where the OEM code
// page is 932 too: Shift-JIS names whose folder and file end in 0x5C.
TEST(UnicodeExtraction, ShiftJisNamesEndingInTrailByte5CKeepTheirFolders) {
    prepareHostSession();
    TempFolder root;
    hostPlatform.codePage = 932;
    hostPlatform.oemCodePage = 932;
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
