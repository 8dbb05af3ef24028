// The session driver end to end on the host: a small program file with an
// executable header and optional header text, the configuration block set as
// a builder would, and the host double answering the boxes. Each row states
// what the user sees and whether the main dialog is reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/session_main.h"
#include "tests/session_reset.h"

namespace {

constexpr uint32_t ENTRY_POINT = 0x1A30;
constexpr uint32_t PE_OFFSET = 64;
constexpr uint32_t HEADER_TEXT_OFFSET = PE_OFFSET + 248;

const char* const TEXT_INCOMPLETE =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";
const char* const TEXT_DAMAGED = "Zip file is damaged, truncated, or has been changed since it was "
                                 "created.   If you downloaded this file, try downloading again.";
const char* const TEXT_NEEDS_WIN32 = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT";
const char* const TEXT_USAGE =
    "[/quiet] [/overwrite] [/log FILE] [/auto FOLDER]\n\nExit codes: 0 unzipped, 1 stopped by the user, 2 damaged "
    "file, 3 unsafe name, 4 cannot write, 5 password, 6 command line or folder.";

struct HeaderText {
    std::string folder, banner, intro, caption, info;
};

// A program file: DOS header naming the PE headers, the entry point in the
// optional header, then the header text (when given) and an end record.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConfig = SfxConfig;
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("session_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "sfx");
        arrangeProgram();
        writeProgram(nullptr);
    }
    // The program's drive, a complete configuration with its entry point, and
    // the dialog's view of the session when it would open.
    void arrangeProgram() {
        hostPlatform.drives['C' - 'A'] = folder.string();
        SfxConfig.entryPoint = ENTRY_POINT;
        SfxConfig.complete = 0xFFFF;
        hostPlatform.onMainDialog = [this] {
            dialogAutoMode = Settings.autoMode;
            dialogFolder = Settings.unzipFolder;
            dialogArchiveOpen = Session.archiveFile != NO_FILE;
            dialogOverwrite = Settings.overwrite;
            dialogAsksPassword = Settings.askPassword;
        };
    }
    void TearDown() override {
        endProcess();
        SfxConfig = savedConfig;
        std::filesystem::remove_all(folder);
    }

    void writeProgram(const HeaderText* text, uint32_t entryPoint = ENTRY_POINT) {
        std::vector<uint8_t> file(HEADER_TEXT_OFFSET, 0);
        file[0] = 'M';
        file[1] = 'Z';
        writeU32(&file[60], PE_OFFSET);
        writeU32(&file[PE_OFFSET + 40], entryPoint);
        SfxConfig.headerTextOffset = 0;
        if (text) {
            for (const std::string* s : {&text->folder, &text->banner, &text->intro, &text->caption, &text->info}) {
                file.insert(file.end(), s->begin(), s->end());
                file.push_back(0);
            }
            SfxConfig.headerTextOffset = HEADER_TEXT_OFFSET;
        }
        SfxConfig.archiveOffset = uint32_t(file.size());
        SfxConfig.endRecordOffset = uint32_t(file.size());
        const uint8_t endRecord[22] = {'P', 'K', 5, 6};
        file.insert(file.end(), endRecord, endRecord + sizeof endRecord);
        std::ofstream((folder / "sfx" / "sfx.exe").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }

    // What the end of the process releases after an early end of the
    // session, so that the next run starts as a new process would.
    void endProcess() {
        closeArchiveFile();
        platformFree(Session.resourceBlock);
        Session.resourceBlock = nullptr;
    }
    void freshSession() {
        endProcess();
        resetSession();
        arrangeProgram();
    }

    int32_t run(const char* tail) {
        endProcess();
        std::string copy = tail;
        return sessionMain(copy.data());
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const HostMessageBox& box : hostPlatform.boxes) all.push_back(box.text);
        return all;
    }

    SfxConfigRecord savedConfig;
    std::filesystem::path folder;
    bool dialogAutoMode = false;
    std::string dialogFolder;
    bool dialogArchiveOpen = false;
    bool dialogOverwrite = false;
    bool dialogAsksPassword = false;
};

// ---- The process entry's split ---------------------------------------------

TEST(CommandTail, SplitsAfterTheProgramName) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"\"C:\\My Files\\sfx.exe\" /auto", " /auto"}, // quoted: the tail keeps its space
        {"\"C:\\sfx.exe\"/auto", "/auto"},
        {"sfx.exe /auto", "/auto"},                    // unquoted: after the first space
        {"sfx.exe  /auto x", " /auto x"},
        {"sfx.exe", ""},
        {"\"C:\\sfx.exe\"", ""},
        {"\"C:\\My Files\\sfx.exe", ""},               // no closing quote
        {"sfx.exe\t/auto", ""},                        // a tab does not separate
        {"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(commandTail(line.data()), c.tail) << c.line;
    }
}

TEST(LongModuleName, ReplacesOnlyTheLastComponent) {
    hostPlatform.longNames = {{"C:\\PROGRA~1\\SETUP~1.EXE", "Setup Program.exe"},
                              {"D:/dist/sfx.exe", "SFX.exe"},
                              {"E:\\x.exe", std::string(300, 'y')}};
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {
        {"C:\\PROGRA~1\\SETUP~1.EXE", "C:\\PROGRA~1\\Setup Program.exe"},
        {"D:/dist/sfx.exe", "D:/dist/SFX.exe"},
        {"C:\\missing.exe", "C:\\missing.exe"},
        {"E:\\x.exe", "E:\\x.exe"}, // a long form that does not fit leaves the path
    };
    for (const Case& c : cases) {
        char path[PATH_CAPACITY];
        copyText(path, c.path, PATH_CAPACITY);
        longModuleName(path);
        EXPECT_STREQ(path, c.result) << c.path;
    }
    // A long form that reaches the 260-character limit exactly, with its folder.
    std::string fits(PATH_CHARACTERS - 3, 'z');
    hostPlatform.longNames = {{"F:\\a.exe", fits}};
    char path[PATH_CAPACITY] = "F:\\a.exe";
    longModuleName(path);
    EXPECT_EQ(std::string(path), "F:\\" + fits);
}

// ---- Start-up ----------------------------------------------------------------

TEST_F(SessionTest, PreparesTheProcessBeforeOpening) {
    hostPlatform.codePage = 932;
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(hostPlatform.currentFolder, "C:\\sfx");
    EXPECT_EQ(hostPlatform.errorMode, 0x8001u);
    EXPECT_STREQ(Session.sfxPath, "C:\\sfx\\sfx.exe");
    // The dialog's handles are the dialog's own (ui/window): the session
    // makes none of them.
    EXPECT_TRUE(hostPlatform.librariesLoaded.empty());
    EXPECT_TRUE(hostPlatform.fontsCreated.empty());
    EXPECT_EQ(hostPlatform.meterClassRegistrations, 0u);
}

TEST_F(SessionTest, ProgramInADriveRootKeepsTheRootAsCurrentFolder) {
    struct Case {
        const char* modulePath;
        const char* folder;
    } cases[] = {
        {"C:\\sfx.exe", "C:\\"},
        {"C:\\a\\b\\sfx.exe", "C:\\a\\b"},
        {"\\\\server\\share\\sfx.exe", "\\\\server\\share"},
        {"sfx.exe", ""}, // no backslash: left as it was
    };
    for (const Case& c : cases) {
        hostPlatform.currentFolder.clear();
        hostPlatform.modulePath = c.modulePath;
        run("");
        EXPECT_EQ(hostPlatform.currentFolder, c.folder) << c.modulePath;
    }
}

// ---- Refusals and the information box --------------------------------------

TEST_F(SessionTest, EachRefusalShowsOneBoxAndEndsBeforeTheDialog) {
    struct Case {
        const char* name;
        uint32_t stubCrc;
        uint32_t entryPoint;
        uint16_t complete;
        uint32_t version;
        const char* tail;
        const char* text;
        uint32_t style;
        int32_t code;
    } cases[] = {
        {"damaged stub before -info", 1, ENTRY_POINT, 0xFFFF, 0x1DB10106, " -info", TEXT_HEADER_CORRUPT,
         MB_OK | MB_ICONERROR, 2},
        {"entry point before -info", 0, ENTRY_POINT + 1, 0xFFFF, 0x1DB10106, " -info", TEXT_DAMAGED,
         MB_OK | MB_ICONERROR, 2},
        {"-info before the version rule", 0, ENTRY_POINT, 0, 0xC0000003, " /auto C:\\my -info", "Information",
         MB_OK, 0},
        {"-info after a quoted word", 0, ENTRY_POINT, 0xFFFF, 0x1DB10106, " \"x\" -info", "Information", MB_OK, 0},
        {"Windows 3.x outside NT before completeness", 0, ENTRY_POINT, 0, 0xC0000003, "", TEXT_NEEDS_WIN32, MB_OK, 2},
        {"incomplete before the command line", 0, ENTRY_POINT, 0, 0x1DB10106, " -INFO", TEXT_INCOMPLETE,
         MB_OK | MB_ICONERROR, 2},
        {"/? after every check", 0, ENTRY_POINT, 0xFFFF, 0x1DB10106, " /?", TEXT_USAGE, MB_OK, 0},
        {"an unknown switch", 0, ENTRY_POINT, 0xFFFF, 0x1DB10106, " /quiet2", TEXT_USAGE, MB_OK | MB_ICONERROR, 6},
    };
    HeaderText text{"", "", "", "", "Information"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostPlatform.boxes.clear();
        hostPlatform.mainDialogRuns = 0;
        writeProgram(&text, c.entryPoint);
        SfxConfig.stubCrc = c.stubCrc;
        SfxConfig.complete = c.complete;
        hostPlatform.version = c.version;
        EXPECT_EQ(run(c.tail), c.code);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, c.text);
        EXPECT_EQ(hostPlatform.boxes[0].style, c.style);
        EXPECT_EQ(hostPlatform.boxes[0].caption, TEXT_PRODUCT);
        EXPECT_EQ(hostPlatform.mainDialogRuns, 0u);
    }
}

// "-info" is the switch only as a word of its own; inside a folder it is
// part of the folder, and the dialog comes as without it. Any other word
// after a '-' is a switch the program does not know.
TEST_F(SessionTest, InfoSwitchIsAWordOfItsOwn) {
    enum Outcome { INFO, DIALOG, WRONG };
    struct Case {
        const char* tail;
        Outcome outcome;
    } cases[] = {
        {"-info", INFO},
        {" -info", INFO},
        {" -info ", INFO},
        {" /noauto -info", INFO},
        {" -info /auto C:\\out", INFO},
        {" /quiet -info", INFO},
        {" /noauto C:\\sys-info", DIALOG},
        {" /noauto \"C:\\sys -information\"", DIALOG},
        {" x-info", WRONG},
        {" -infos", WRONG},
        {" -inf", WRONG},
        {" -INFO", WRONG},
    };
    HeaderText text{"", "", "", "", "Information"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        freshSession();
        writeProgram(&text);
        EXPECT_EQ(run(c.tail), c.outcome == WRONG ? 6 : 0);
        // A quiet run shows nothing, not even the information.
        bool quiet = std::string(c.tail).find("/quiet") != std::string::npos;
        std::vector<std::string> shown;
        if (c.outcome == INFO && !quiet) shown = {"Information"};
        if (c.outcome == WRONG) shown = {TEXT_USAGE};
        EXPECT_EQ(texts(), shown);
        EXPECT_EQ(hostPlatform.mainDialogRuns, c.outcome == DIALOG ? 1u : 0u);
    }
}

TEST_F(SessionTest, InfoWithoutHeaderTextShowsAnEmptyBox) {
    SfxConfig.complete = 0;
    EXPECT_EQ(run(" -info"), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{""});
}

// ---- Intro box ------------------------------------------------------------

TEST_F(SessionTest, IntroBoxButtonsCaptionAndAnswers) {
    struct Case {
        const char* name;
        uint32_t flags;
        const char* caption;
        int32_t answer;
        uint32_t style;
        const char* shownCaption;
        bool dialog; // else the program ends with code 1
    } cases[] = {
        {"notice", 0, "", IDOK, MB_OK | MB_TASKMODAL, TEXT_PRODUCT, true},
        {"yes", SFX_FLAG_INTRO_QUERY, "", IDYES, MB_YESNO | MB_TASKMODAL, TEXT_PRODUCT, true},
        {"no", SFX_FLAG_INTRO_QUERY, "", IDNO, MB_YESNO | MB_TASKMODAL, TEXT_PRODUCT, false},
        {"ok", SFX_FLAG_INTRO_QUERY | SFX_FLAG_INTRO_OKCANCEL, "", IDOK, MB_OKCANCEL | MB_TASKMODAL,
         TEXT_PRODUCT, true},
        {"cancel", SFX_FLAG_INTRO_QUERY | SFX_FLAG_INTRO_OKCANCEL, "", IDCANCEL, MB_OKCANCEL | MB_TASKMODAL,
         TEXT_PRODUCT, false},
        {"ok-cancel needs the query", SFX_FLAG_INTRO_OKCANCEL, "", IDOK, MB_OK | MB_TASKMODAL, TEXT_PRODUCT,
         true},
        {"header caption", SFX_FLAG_CAPTION, "My Setup", IDOK, MB_OK | MB_TASKMODAL, "My Setup", true},
        {"caption ignored without its flag", 0, "My Setup", IDOK, MB_OK | MB_TASKMODAL, TEXT_PRODUCT, true},
        {"empty header caption", SFX_FLAG_CAPTION, "", IDOK, MB_OK | MB_TASKMODAL, TEXT_PRODUCT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSession();
        hostPlatform.boxes.clear();
        hostPlatform.mainDialogRuns = 0;
        hostPlatform.answers = {c.answer};
        HeaderText text{"", "", "Welcome.", c.caption, ""};
        writeProgram(&text);
        SfxConfig.flags = c.flags;
        EXPECT_EQ(run(""), c.dialog ? 0 : 1);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, "Welcome.");
        EXPECT_EQ(hostPlatform.boxes[0].style, c.style);
        EXPECT_EQ(hostPlatform.boxes[0].caption, c.shownCaption);
        EXPECT_EQ(hostPlatform.mainDialogRuns, c.dialog ? 1u : 0u);
    }
}

TEST_F(SessionTest, EmptyIntroShowsNoBoxEvenAsAQuestion) {
    HeaderText text{"", "", "", "", ""};
    writeProgram(&text);
    SfxConfig.flags = SFX_FLAG_INTRO_QUERY;
    EXPECT_EQ(run(""), 0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_EQ(hostPlatform.mainDialogRuns, 1u);
}

// ---- Initial states, the command line, the dialog and shutdown ------------

TEST_F(SessionTest, FlagsAndCommandLineReachTheDialog) {
    struct Case {
        uint32_t flags;
        const char* tail;
        bool autoMode;
        const char* folder;
    } cases[] = {
        {0, "", false, "C:\\Default"},
        {SFX_FLAG_AUTO, "", true, "C:\\Default"},
        {SFX_FLAG_AUTO, " /noauto", false, "C:\\Default"},
        {0, " /auto D:\\Out Here", true, "D:\\Out Here"},
        {0, " -AUTO \"E:\\x y\" -z", true, "E:\\x y"},
    };
    for (const Case& c : cases) {
        freshSession();
        HeaderText text{"C:\\Default", "", "", "", ""};
        writeProgram(&text);
        SfxConfig.flags = c.flags;
        EXPECT_EQ(run(c.tail), 0);
        EXPECT_EQ(dialogAutoMode, c.autoMode) << c.tail;
        EXPECT_EQ(dialogFolder, c.folder) << c.tail;
    }
}

// The dialog starts its overwrite box and its password question from them.
TEST_F(SessionTest, TheDialogIsHandedTheOverwriteAndPasswordFlags) {
    for (uint32_t flags : {0u, SFX_FLAG_OVERWRITE, SFX_FLAG_PASSWORD, SFX_FLAG_OVERWRITE | SFX_FLAG_PASSWORD}) {
        SfxConfig.flags = flags;
        EXPECT_EQ(run(""), 0) << flags;
        EXPECT_EQ(dialogOverwrite, (flags & SFX_FLAG_OVERWRITE) != 0) << flags;
        EXPECT_EQ(dialogAsksPassword, (flags & SFX_FLAG_PASSWORD) != 0) << flags;
    }
}

TEST_F(SessionTest, NormalEndReleasesWhatTheSessionHolds) {
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(hostPlatform.mainDialogRuns, 1u);
    EXPECT_TRUE(dialogArchiveOpen);
    EXPECT_EQ(Session.archiveFile, NO_FILE);
    EXPECT_EQ(Session.resourceBlock, nullptr);
    EXPECT_EQ(hostPlatform.liveAllocations, 0u);
}

TEST_F(SessionTest, EarlyEndLeavesTheFileToTheEndOfTheProcess) {
    SfxConfig.complete = 0;
    EXPECT_EQ(run(""), 2);
    EXPECT_NE(Session.archiveFile, NO_FILE);
    EXPECT_EQ(hostPlatform.librariesFreed, 0u);
    closeArchiveFile();
    EXPECT_EQ(Session.archiveFile, NO_FILE);
}

TEST_F(SessionTest, AbortFrameIsLeftOnEveryPath) {
    run("");
    EXPECT_EQ(abortFrame, nullptr);
    SfxConfig.stubCrc = 1;
    run("");
    EXPECT_EQ(abortFrame, nullptr);
}

} // namespace
