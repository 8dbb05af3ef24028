// Where entries go: the path helpers, the composed output path, folder
// creation, the refusal of names that would leave the Unzip-to folder, the
// length limit and the clamping of stored times.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "base/bytes.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "extract/safe_names.h"
#include "platform/host/host_platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(PathHelpers, LastComponent) {
    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& c : {Case{"C:\\Out\\a\\b.txt", "b.txt"}, Case{"a/b/c", "c"}, Case{"folder\\", ""},
                          Case{"plain", "plain"}, Case{"\\rooted", "\\rooted"}, Case{"", ""},
                          Case{"/x/y", "y"}})
        EXPECT_STREQ(lastComponent(c.path), c.expected) << c.path;
}

TEST(PathHelpers, AppendSeparator) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{"C:\\Out", "C:\\Out\\"}, Case{"C:\\Out\\", "C:\\Out\\"}, Case{"a/", "a/"},
                          Case{"", "\\"}}) {
        char buffer[PATH_CAPACITY];
        copyText(buffer, c.text, PATH_CAPACITY);
        appendSeparator(buffer, PATH_CAPACITY);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
    // A full buffer is never overrun.
    char full[8] = "1234567";
    appendSeparator(full, sizeof full);
    EXPECT_STREQ(full, "1234567");
}

TEST(PathHelpers, ComposeOutputPath) {
    loadTestCatalogue();
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"C:\\Out", "a/b.txt", "C:\\Out\\a\\b.txt"},
                          Case{"C:\\Out\\", "/a/b.txt", "C:\\Out\\a\\b.txt"},
                          Case{"C:\\Out", "\\a\\b.txt", "C:\\Out\\a\\b.txt"},
                          Case{"D:/mixed/", "x/y\\z.txt", "D:\\mixed\\x\\y\\z.txt"},
                          Case{"", "a/b.txt", "a\\b.txt"},
                          // Not rooted on the current drive: the one separator is dropped.
                          Case{"", "/a/b.txt", "a\\b.txt"}}) {
        Entry entry{};
        copyText(entry.displayName, c.name, PATH_CAPACITY);
        ASSERT_EQ(runGuarded([&] { composeOutputPath(entry, c.folder); }), 0);
        EXPECT_STREQ(entry.outputPath, c.expected) << c.folder << " + " << c.name;
        EXPECT_STREQ(entry.displayName, c.name) << "the display name stays as it was";
    }
}

// ---- Names that would leave the Unzip-to folder ----------------------------------------

struct NameCase {
    const char* name;
    bool unsafe;
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, AreJudgedByEveryComponent) {
    EXPECT_EQ(isUnsafeEntryName(GetParam().name), GetParam().unsafe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryNames,
    ::testing::Values(
        // Leaving the folder.
        NameCase{"../evil.txt", true}, NameCase{"a/../../evil.txt", true}, NameCase{"a\\..\\..\\evil.txt", true},
        NameCase{"..", true}, NameCase{"../", true}, NameCase{"a/..", true}, NameCase{"a/.. /b", true},
        NameCase{"a/.../b", true}, NameCase{"C:evil.txt", true}, NameCase{"C:\\Windows\\evil.dll", true},
        NameCase{"c:/evil.txt", true}, NameCase{"file.txt:stream", true}, NameCase{"//server/share/x", true},
        NameCase{"\\\\server\\share\\x", true}, NameCase{"/\\x", true},
        // Devices, with or without an extension, in any case.
        NameCase{"CON", true}, NameCase{"con.txt", true}, NameCase{"docs/Nul", true}, NameCase{"aux.tar.gz", true},
        NameCase{"PRN/", true}, NameCase{"a/com1.log", true}, NameCase{"LPT9", true}, NameCase{"lpt1 .txt", true},
        NameCase{"COM3/inside.txt", true}, NameCase{"conin$", true}, NameCase{"CONOUT$.x", true},
        // Ordinary names that only look alike.
        NameCase{"a..b.txt", false}, NameCase{"..hidden", false}, NameCase{"...x", false}, NameCase{".hidden", false},
        NameCase{"./a.txt", false}, NameCase{"a/./b", false}, NameCase{"/rooted.txt", false},
        NameCase{"console.txt", false}, NameCase{"com10", false}, NameCase{"LPT0.txt", false},
        NameCase{"com.txt", false}, NameCase{"nul_device", false}, NameCase{"auxiliary/x", false},
        NameCase{"docs/", false}, NameCase{"a.b/c d/e", false}, NameCase{"\x80\xFF.txt", false},
        // Names the platform cannot hold as written: nothing at all, only
        // separators, control characters, wildcard and redirection characters,
        // a component with a trailing dot or blank.
        NameCase{"", true}, NameCase{"/", true}, NameCase{"\\", true}, NameCase{"a\x01", true},
        NameCase{"a\nb", true}, NameCase{"a\x1F/b", true}, NameCase{"*", true}, NameCase{"a/*.txt", true},
        NameCase{"?", true}, NameCase{"<b>", true}, NameCase{"a>b", true}, NameCase{"\"q\"", true},
        NameCase{"a|b", true}, NameCase{"hello.txt.", true}, NameCase{"hello.txt ", true}, NameCase{"sub /x", true},
        NameCase{"sub./x", true}, NameCase{". /x", true}, NameCase{"docs./", true}),
    [](const auto& param) {
        std::string id = std::to_string(param.index) + (param.param.unsafe ? "_unsafe_" : "_safe_");
        for (const char* p = param.param.name; *p; ++p) id += std::isalnum(uint8_t(*p)) ? *p : '_';
        return id;
    });

// End to end: the run stops at the unsafe entry, shows its name, and nothing
// is made, inside or outside the folder: the directory shows every name
// before the first file is made.
TEST(UnsafeNames, StopTheRunBeforeAnythingIsMade) {
    for (const char* name : {"../escape.txt", "sub/../../escape.txt", "../escape/", "C:escape.txt", "nul.txt",
                             "sub/aux/", "//srv/share/x.txt"}) {
        prepareHostSession();
        TempFolder root;
        std::string archive = root / "a.zip";
        ZipEntry first = stored("first/kept.txt", bytesOf("kept"));
        ZipEntry evil = stored(name, std::string(name).back() == '/' ? std::vector<uint8_t>{} : bytesOf("evil"));
        writeHostFile(archive, buildZip({first, evil}));
        prepareExtraction(root.path() + "/box", "out", archive);
        fs::create_directories(root.path() + "/box");
        EXPECT_EQ(extractPrepared(), 3) << name;
        ASSERT_EQ(hostPlatform.boxes.size(), 1u) << name;
        EXPECT_EQ(hostPlatform.boxes[0].text, "Unsafe file name in Zip file: " + std::string(name) +
                                                  ".  Unzip operation cancelled; nothing was unzipped outside "
                                                  "the Unzip To folder.");
        auto everything = readTree(root.path());
        std::vector<std::string> paths;
        for (const auto& item : everything) paths.push_back(item.first);
        EXPECT_EQ(paths, (std::vector<std::string>{"a.zip", "box"})) << name;
    }
}

// ---- The 260-character limit ---------------------------------------------------------------

TEST(LongPaths, AreRefusedBeforeAnyFolderIsMade) {
    struct Case {
        size_t nameLength;
        bool folderEntry;
        bool accepted;
    };
    // "C:\" + folder of 60 + "\" gives 64 characters before the name.
    std::string folder = "long" + std::string(56, 'f');
    for (const Case& c : {Case{196, false, true}, Case{197, false, false}, Case{196, true, true},
                          Case{197, true, false}}) {
        prepareHostSession();
        TempFolder root;
        std::string name = "d/" + std::string(c.nameLength - 2 - (c.folderEntry ? 1 : 0), 'n') +
                           (c.folderEntry ? "/" : "");
        ASSERT_EQ(name.size(), c.nameLength);
        std::string archive = root / "a.zip";
        writeHostFile(archive, buildZip({stored(name, {})}));
        prepareExtraction(root.path(), folder, archive);
        int32_t code = extractPrepared();
        if (c.accepted) {
            EXPECT_EQ(code, 0) << (hostPlatform.boxes.empty() ? "" : hostPlatform.boxes[0].text);
            EXPECT_TRUE(fs::exists(root / (folder + "/" + name)));
        } else {
            EXPECT_EQ(code, 4);
            ASSERT_EQ(hostPlatform.boxes.size(), 1u);
            EXPECT_EQ(hostPlatform.boxes[0].text, "The path of " + name +
                                                      " in the Unzip To folder would be longer than 260 "
                                                      "characters.  Unzip operation cancelled.");
            EXPECT_FALSE(fs::exists(root / folder));
        }
    }
}

// ---- Folder creation --------------------------------------------------------------------------

// A network path's server and share are never created. On the host "//tmp/x"
// is "/tmp/x", so the temporary folder's parent serves as the server: the
// share named below does not exist, so the first folder tried after it cannot
// be made, and the message shows which folder that was.
TEST(CreateFolders, NetworkPathSkipsServerAndShare) {
    loadTestCatalogue();
    TempFolder root;
    fs::path parent = fs::path(root.path()).parent_path();
    ASSERT_EQ(std::distance(parent.begin(), parent.end()), 2) << "expects a temporary folder like /tmp/x";
    std::string server = parent.filename().string();
    std::string share = fs::path(root.path()).filename().string() + "-share";
    std::string path = "\\\\" + server + "\\" + share + "\\dir\\f.txt";
    Entry entry{};
    copyText(entry.outputPath, path.c_str(), PATH_CAPACITY);
    ExtractOutputRecord output{};
    EXPECT_EQ(runGuarded([&] { createFolders(entry, output); }), 4);
    bool shareMade = fs::exists(parent / share);
    fs::remove_all(parent / share);
    EXPECT_FALSE(shareMade);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].text,
              "Could not create \"\\\\" + server + "\\" + share + "\\dir\" - unzip operation cancelled.");
}

TEST(CreateFolders, DoubledSeparatorsInsideANameAreOneLevel) {
    loadTestCatalogue();
    TempFolder root;
    hostPlatform.drives['C' - 'A'] = root.path();
    Entry entry{};
    copyText(entry.displayName, "a//b/", PATH_CAPACITY);
    ExtractOutputRecord output{};
    EXPECT_EQ(runGuarded([&] {
                  composeOutputPath(entry, "C:\\out");
                  createFolders(entry, output);
              }),
              0)
        << (hostPlatform.boxes.empty() ? "" : hostPlatform.boxes[0].text);
    EXPECT_TRUE(fs::is_directory(root / "out/a/b"));
}

// ---- Stored times ----------------------------------------------------------------------------

TEST(DosTimes, EachFieldIsClampedOnItsOwn) {
    struct Case {
        uint16_t date, time, expectedDate, expectedTime;
    };
    auto date = [](uint32_t y, uint32_t m, uint32_t d) { return uint16_t((y - 1980) << 9 | m << 5 | d); };
    auto time = [](uint32_t h, uint32_t m, uint32_t s2) { return uint16_t(h << 11 | m << 5 | s2); };
    for (const Case& c : {
             Case{0x0000, 0xFFFF, date(1980, 1, 1), time(23, 59, 29)},
             Case{date(2010, 6, 15), time(12, 30, 10), date(2010, 6, 15), time(12, 30, 10)},
             Case{date(2010, 13, 5), time(24, 60, 30), date(2010, 12, 5), time(23, 59, 29)},
             Case{date(2010, 15, 0), time(0, 0, 31), date(2010, 12, 1), time(0, 0, 29)},
             // Days past the end of their month become its last day.
             Case{date(2011, 2, 31), 0, date(2011, 2, 28), 0},
             Case{date(2012, 2, 30), 0, date(2012, 2, 29), 0},
             Case{date(2000, 2, 30), 0, date(2000, 2, 29), 0},
             Case{date(2100, 2, 29), 0, date(2100, 2, 28), 0},
             Case{date(2010, 4, 31), 0, date(2010, 4, 30), 0},
             Case{date(2107, 12, 31), time(23, 59, 29), date(2107, 12, 31), time(23, 59, 29)},
         }) {
        uint16_t d = c.date, t = c.time;
        clampDosDateTime(d, t);
        EXPECT_EQ(d, c.expectedDate) << std::hex << c.date;
        EXPECT_EQ(t, c.expectedTime) << std::hex << c.time;
    }
}

} // namespace
