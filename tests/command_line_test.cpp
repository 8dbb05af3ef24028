// The command line: the leading switches /quiet, /overwrite, /log FILE and
// /?, then AUTO and NOAUTO; anything else makes it wrong.
#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/command_line.h"
#include "platform/host/host_platform.h"
#include "tests/container_fixtures.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"

namespace {

struct CommandLineCase {
    const char* tail;
    bool autoBefore; // SFX_FLAG_AUTO as start-up left it
    bool autoAfter;
    const char* folderAfter; // the header's folder is "HEADER"
    const char* tailAfter;   // the tail after the in-place upper-casing
    bool wrong = false;      // the command line is wrong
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
        // Too short, or no keyword: the command line is wrong.
        {" /aut", false, false, "HEADER", " /AUT", true},
        {" /aut ", false, false, "HEADER", " /AUT ", true},
        {" /autx", true, true, "HEADER", " /AUTX", true},
        {" /x auto", true, true, "HEADER", " /X auto", true},
        // Only the first prefix character is examined.
        {" C:\\my-dir /auto", false, false, "HEADER", " C:\\my-DIR /auto", true},
        {" /x /auto", false, false, "HEADER", " /X /auto", true},
        {" --auto", false, false, "HEADER", " -\rAUTO", true},
        // Bytes that are not letters change too, but only up to the first space.
        {" /a\xE9to", false, false, "HEADER", " /A\xC9TO", true},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.tail);
        prepareHostSession();
        loadCatalogWithZlib();
        SettingsRecord settings = {};
        copyText(settings.unzipFolder, "HEADER", PATH_CAPACITY);
        settings.autoMode = c.autoBefore;
        std::string tail = c.tail;
        parseCommandLine(tail.data(), settings);
        EXPECT_EQ(settings.autoMode, c.autoAfter);
        EXPECT_EQ(std::string(settings.unzipFolder), c.folderAfter);
        EXPECT_EQ(tail, c.tailAfter);
        EXPECT_EQ(settings.commandLineWrong, c.wrong);
        releaseCatalog();
    }
}

struct FolderLimitCase {
    const std::string* tail;
    bool wrong;
    const char* folderAfter; // nullptr: the longest folder
};

TEST(CommandLine, AFolderOverTheLimitMakesTheCommandLineWrong) {
    const FolderLimitCase cases[] = {
        {&LONGEST_TAIL, false, nullptr},
        {&OVERLONG_TAIL, true, "HEADER"},
        {&OVERLONG_QUOTED_TAIL, true, "HEADER"},
    };
    for (const FolderLimitCase& c : cases) {
        SCOPED_TRACE(c.tail->size());
        prepareHostSession();
        loadCatalogWithZlib();
        SettingsRecord settings = {};
        copyText(settings.unzipFolder, "HEADER", PATH_CAPACITY);
        std::string tail = *c.tail;
        parseCommandLine(tail.data(), settings);
        EXPECT_EQ(settings.commandLineWrong, c.wrong);
        EXPECT_EQ(std::string(settings.unzipFolder), c.folderAfter ? c.folderAfter : LONGEST_FOLDER);
        releaseCatalog();
    }
}

// ---- The leading switches ------------------------------------------------------

struct LeadingCase {
    const char* tail;
    const char* rest; // where AUTO and NOAUTO are looked for
    bool quiet, overwrite, usage, wrong;
    const char* log; // the log's host file under the drive, or ""
};

TEST(CommandLine, LeadingSwitchesComeBeforeAutoInAnyCaseAndOrder) {
    const LeadingCase cases[] = {
        {"", "", false, false, false, false, ""},
        {" /auto C:\\out", "/auto C:\\out", false, false, false, false, ""},
        {" /quiet", "", true, false, false, false, ""},
        {" -QUIET /Overwrite /auto D:\\x", "/auto D:\\x", true, true, false, false, ""},
        {" /overwrite  /quiet  -noauto", "-noauto", true, true, false, false, ""},
        {" /?", "", false, false, true, false, ""},
        {" /quiet /? /auto", "/auto", true, false, true, false, ""},
        {" /log C:\\run.log /quiet", "", true, false, false, false, "run.log"},
        {" /LOG \"C:\\my logs.txt\" /auto \"C:\\a b\"", "/auto \"C:\\a b\"", false, false, false, false,
         "my logs.txt"},
        // A switch without its value, and words that are no leading switch.
        {" /log", "", false, false, false, true, ""},
        {" /log \"\"", "", false, false, false, true, ""},
        {" /quietly", "/quietly", false, false, false, false, ""},
        {" /quiet -info", "-info", true, false, false, false, ""},
        {" C:\\my-dir /quiet", "C:\\my-dir /quiet", false, false, false, false, ""},
        // After AUTO everything is its folder.
        {" /auto /quiet", "/auto /quiet", false, false, false, false, ""},
    };
    for (const LeadingCase& c : cases) {
        SCOPED_TRACE(c.tail);
        prepareHostSession();
        TempFolder drive;
        hostPlatform.drives['C' - 'A'] = drive.path();
        copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
        std::string tail = c.tail;
        SettingsRecord settings = {};
        char* rest = parseLeadingSwitches(tail.data(), settings);
        EXPECT_STREQ(rest, c.rest);
        EXPECT_EQ(tail, c.tail) << "the leading switches change nothing in the tail";
        EXPECT_EQ(settings.quiet, c.quiet);
        EXPECT_EQ(settings.overwrite, c.overwrite);
        EXPECT_EQ(settings.usageAsked, c.usage);
        EXPECT_EQ(settings.commandLineWrong, c.wrong);
        EXPECT_EQ(Session.logFile != NO_FILE, c.log[0] != 0);
        if (Session.logFile != NO_FILE) {
            platformClose(Session.logFile);
            Session.logFile = NO_FILE;
            EXPECT_EQ(readHostFile(drive / c.log), bytesOf("Tolvar Self-Extractor 1.0: C:\\setup.exe\n"));
        }
    }
}

} // namespace

namespace {

// The arguments for the program run after unpacking: what follows the first
// word "--" is the program's, and the self-extractor's own line ends before it.
struct ForwardCase {
    const char* tail;
    const char* ownPart;
    const char* forwarded;
};

const ForwardCase FORWARD_CASES[] = {
    {" /quiet -- /S /D=C:\\x", " /quiet", "/S /D=C:\\x"},
    {" /auto C:\\out  --   one \"two words\"", " /auto C:\\out", "one \"two words\""},
    {"-- -info", "", "-info"},
    {" --", "", ""},
    {" /quiet -- a -- b", " /quiet", "a -- b"},
    {" /quiet", " /quiet", ""},
    {" /auto C:\\a--b", " /auto C:\\a--b", ""},
    {" /auto C:\\x --y", " /auto C:\\x --y", ""},
    {" /auto C:\\x-- y", " /auto C:\\x-- y", ""},
    {"", "", ""},
};

TEST(CommandLine, WhatFollowsTheWordDashDashIsForwarded) {
    for (const ForwardCase& c : FORWARD_CASES) {
        std::string tail = c.tail;
        const char* forwarded = cutForwardedArguments(tail.data());
        EXPECT_STREQ(tail.c_str(), c.ownPart) << c.tail;
        EXPECT_STREQ(forwarded, c.forwarded) << c.tail;
    }
}

} // namespace
