// The AUTO and NOAUTO switches of the command line.
#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/command_line.h"
#include "tests/container_fixtures.h"
#include "tests/test_support.h"

namespace {

struct CommandLineCase {
    const char* tail;
    bool autoBefore; // SFX_FLAG_AUTO as start-up left it
    bool autoAfter;
    const char* folderAfter; // the header's folder is "HEADER"
    const char* tailAfter;   // the tail after the in-place upper-casing
};

const std::string LONGEST_FOLDER = "C:\\" + std::string(257, 'd');
const std::string OVERLONG_FOLDER = "C:\\" + std::string(258, 'd');
const std::string OVERLONG_TAIL = " /auto " + OVERLONG_FOLDER;
const std::string LONGEST_TAIL = " /auto " + LONGEST_FOLDER;
const std::string OVERLONG_QUOTED_TAIL = " /auto \"" + OVERLONG_FOLDER + "\" -x";

TEST(CommandLine, SwitchesAndFolders) {
    const CommandLineCase cases[] = {
        // Nothing to see.
        {"", false, false, "HEADER", ""},
        {" C:\\Out", true, true, "HEADER", " C:\\Out"},
        // The switch alone, or with spaces only: the folder stays.
        {" /auto", false, true, "HEADER", " /AUTO"},
        {" /auto   ", false, true, "HEADER", " /AUTO   "},
        {"-AUTO", false, true, "HEADER", "-AUTO"},
        {" /NoAuto", true, false, "HEADER", " /NOAUTO"},
        {" -NOAUTO C:\\Out", true, false, "HEADER", " -NOAUTO C:\\Out"},
        {" /noautoxyz", true, false, "HEADER", " /NOAUTOXYZ"},
        // NOAUTO wins over the builder's flag; AUTO turns it on.
        {" /noauto", false, false, "HEADER", " /NOAUTO"},
        {" /auto x", false, true, "x", " /AUTO x"},
        // Everything after AUTO and its spaces is the folder, spaces and all.
        {" /auto C:\\My Files\\Out", false, true, "C:\\My Files\\Out", " /AUTO C:\\My Files\\Out"},
        {" /auto    C:\\Out  ", false, true, "C:\\Out  ", " /AUTO    C:\\Out  "},
        {" /auto \"C:\\My Files\" -x", false, true, "C:\\My Files", " /AUTO \"C:\\My Files\" -x"},
        {" /auto \"C:\\My Files -x", false, true, "C:\\My Files -x", " /AUTO \"C:\\My Files -x"},
        {" /auto \"\"", false, true, "", " /AUTO \"\""},
        // The mask covers the whole word, folder included when no space parts them.
        {" /automatic", false, true, "MATIC", " /AUTOMATIC"},
        {"/autoc:\\out", false, true, "C\x1A\\OUT", "/AUTOC\x1A\\OUT"},
        {"/auto1_\\", false, true, "\x11_\\", "/AUTO\x11_\\"},
        // Too short, or no keyword.
        {" /aut", false, false, "HEADER", " /aut"},
        {" /aut ", false, false, "HEADER", " /AUT "},
        {" /autx", true, true, "HEADER", " /AUTX"},
        {" /x auto", true, true, "HEADER", " /X auto"},
        // Only the first prefix character is examined.
        {" C:\\my-dir /auto", false, false, "HEADER", " C:\\my-DIR /auto"},
        {" /x /auto", false, false, "HEADER", " /X /auto"},
        {" --auto", false, false, "HEADER", " -\rAUTO"},
        // Bytes that are not letters change too, but only up to the first space.
        {" /a\xE9to", false, false, "HEADER", " /A\xC9TO"},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.tail);
        prepareHostSession();
        loadCatalogWithZlib();
        copyText(Settings.unzipFolder, "HEADER", PATH_CAPACITY);
        Settings.autoMode = c.autoBefore;
        std::string tail = c.tail;
        parseCommandLine(tail.data());
        EXPECT_EQ(Settings.autoMode, c.autoAfter);
        EXPECT_EQ(std::string(Settings.unzipFolder), c.folderAfter);
        EXPECT_EQ(tail, c.tailAfter);
        releaseCatalog();
    }
}

struct FolderLimitCase {
    const std::string* tail;
    bool autoAfter;
    const char* folderAfter; // nullptr: the longest folder
};

TEST(CommandLine, AFolderOverTheLimitIsRefusedAndAutoModeWaitsForTheUser) {
    const FolderLimitCase cases[] = {
        {&LONGEST_TAIL, true, nullptr},
        {&OVERLONG_TAIL, false, "HEADER"},
        {&OVERLONG_QUOTED_TAIL, false, "HEADER"},
    };
    for (const FolderLimitCase& c : cases) {
        SCOPED_TRACE(c.tail->size());
        prepareHostSession();
        loadCatalogWithZlib();
        copyText(Settings.unzipFolder, "HEADER", PATH_CAPACITY);
        Settings.autoMode = true;
        std::string tail = *c.tail;
        parseCommandLine(tail.data());
        EXPECT_EQ(Settings.autoMode, c.autoAfter);
        EXPECT_EQ(std::string(Settings.unzipFolder), c.folderAfter ? c.folderAfter : LONGEST_FOLDER);
        releaseCatalog();
    }
}

} // namespace
