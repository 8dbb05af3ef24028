// The Unzip-to folder the dialog starts with: the builder's folder as given,
// "." as the program's own folder, and for none the first folder for
// temporary files that qualifies (TMP, TEMP, the Windows folder's TEMP).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "platform/host/host_platform.h"
#include "runtime/session.h"
#include "startup/initial_folder.h"
#include "tests/container_fixtures.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string LONG_FOLDER = "C:\\" + std::string(270, 'l');
// A Shift-JIS character whose second byte is '\': not a folder the program
// can take apart by its separators.
const std::string DOUBLE_BYTE_FOLDER = "C:\\\x83\x5C";

struct InitialFolderCase {
    const char* name;
    const char* given;
    std::vector<std::pair<std::string, std::string>> environment;
    uint32_t codePage;
    std::string currentFolder;
    const char* windowsTempOnDisk; // "": absent, "folder" or "file"
    const char* expected;
};

TEST(InitialFolder, GivenDotOrTheFirstFolderForTemporaryFilesThatQualifies) {
    const InitialFolderCase cases[] = {
        {"a given folder stays", "D:\\given", {{"TMP", "C:\\tmp"}}, 1252, "C:\\sfx", "", "D:\\given"},
        {"dot is the program's folder", ".", {}, 1252, "C:\\sfx", "", "C:\\sfx"},
        {"dot stays when that folder is too long", ".", {}, 1252, LONG_FOLDER, "", "."},
        {"TMP, its last separator dropped", "", {{"TMP", "C:\\tmp\\"}, {"TEMP", "C:\\temp"}}, 1252, "", "",
         "C:\\tmp"},
        {"a drive's root keeps its separator", "", {{"TMP", "C:\\"}}, 1252, "", "", "C:\\"},
        {"an empty TMP is none", "", {{"TMP", ""}, {"TEMP", "C:\\temp"}}, 1252, "", "", "C:\\temp"},
        {"a TMP longer than a path is none", "", {{"TMP", LONG_FOLDER}, {"TEMP", "C:\\temp"}}, 1252, "", "",
         "C:\\temp"},
        {"a TMP with a separator inside a character is none", "",
         {{"TMP", DOUBLE_BYTE_FOLDER}, {"TEMP", "C:\\temp"}}, 932, "", "", "C:\\temp"},
        {"neither: the Windows folder's TEMP, made", "", {}, 1252, "", "", "C:\\WINDOWS\\TEMP"},
        {"neither: the Windows folder's TEMP, there already", "", {}, 1252, "", "folder", "C:\\WINDOWS\\TEMP"},
        {"neither, and a file where TEMP would be: none", "", {}, 1252, "", "file", ""},
    };
    for (const InitialFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        loadCatalogWithZlib();
        TempFolder drive;
        hostPlatform.drives['C' - 'A'] = drive.path();
        hostPlatform.environment = c.environment;
        hostPlatform.codePage = c.codePage;
        hostPlatform.currentFolder = c.currentFolder;
        fs::create_directories(drive / "WINDOWS");
        if (std::string(c.windowsTempOnDisk) == "folder") fs::create_directories(drive / "WINDOWS/TEMP");
        if (std::string(c.windowsTempOnDisk) == "file") writeHostFile(drive / "WINDOWS/TEMP", {'x'});

        char folder[PATH_CAPACITY];
        copyText(folder, c.given, PATH_CAPACITY);
        resolveInitialFolder(folder);
        EXPECT_EQ(std::string(folder), c.expected);
        // The Windows folder's TEMP is made when it is the one chosen, and
        // only then.
        bool chosen = std::string(c.expected) == "C:\\WINDOWS\\TEMP";
        EXPECT_EQ(fs::is_directory(drive / "WINDOWS/TEMP"), chosen || std::string(c.windowsTempOnDisk) == "folder");
        releaseCatalog();
    }
}

TEST(InitialFolder, UnsupportedCharactersAreThoseWithASeparatorByte) {
    prepareHostSession();
    hostPlatform.codePage = 932;
    EXPECT_TRUE(hasUnsupportedChars(DOUBLE_BYTE_FOLDER.c_str()));
    EXPECT_FALSE(hasUnsupportedChars("C:\\\x83\x41\\plain"));
    hostPlatform.codePage = 1252;
    // Outside a double-byte code page every byte is a character of its own.
    EXPECT_FALSE(hasUnsupportedChars(DOUBLE_BYTE_FOLDER.c_str()));
}

} // namespace
