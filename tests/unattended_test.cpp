// Unattended runs end to end on the host: a program file with a real archive
// behind it, started with /quiet and /log, as a script starts it. Each row
// states the exit code, what the folder holds afterwards and the lines the
// log ends with; no box may be shown, whatever happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/session_main.h"
#include "tests/extract_support.h"
#include "tests/session_reset.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t ENTRY_POINT = 0x1A30;
constexpr uint32_t PE_OFFSET = 64;
constexpr uint32_t HEADER_TEXT_OFFSET = PE_OFFSET + 248;

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct UnattendedCase {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* tail;   // after "/quiet /log C:\run.log"
    const char* folder; // header string 1
    int32_t code;
    // The folder C:\out afterwards: "name=contents" for each file, sorted.
    std::vector<std::string> out;
    // The log's last lines, the exit code's included.
    std::vector<std::string> logEnd;
    uint32_t flags = 0;
    // The program to run after unpacking (header strings 6 and 7, with
    // SFX_FLAG_RUN), whether it starts and the code it ends with, and every
    // start asked for: "program|command line|folder".
    const char* runProgram = nullptr;
    const char* runArguments = "";
    bool programStarts = true;
    int32_t programCode = 0;
    std::vector<std::string> ran = {};
};

ZipEntry badCrc(ZipEntry e) {
    e.crc32 = crcOf(e.content) ^ 0x5A5A5A5A;
    return e;
}

// Every case finds C:\out\old.txt holding "old".
std::vector<UnattendedCase> cases() {
    const ZipEntry a = stored("a.txt", bytesOf("new a")), old = deflated("old.txt", bytesOf("new old"));
    return {
        {"whole run, the old file kept", {a, old}, " /auto C:\\out", "", 0, {"a.txt=new a", "old.txt=old"},
         {"folder: C:\\out", "made: C:\\out\\a.txt", "File C:\\out\\old.txt already exists.  Overwrite file?",
          "kept: C:\\out\\old.txt", "1 file(s) unzipped successfully", "exit code: 0"}},
        {"whole run, the old file replaced", {a, old}, " /overwrite /auto C:\\out", "", 0,
         {"a.txt=new a", "old.txt=new old"},
         {"made: C:\\out\\a.txt", "replaced: C:\\out\\old.txt", "2 file(s) unzipped successfully", "exit code: 0"}},
        {"the builder's folder and overwrite flag", {a, old}, "", "C:\\out", 0, {"a.txt=new a", "old.txt=new old"},
         {"replaced: C:\\out\\old.txt", "2 file(s) unzipped successfully", "exit code: 0"}, SFX_FLAG_OVERWRITE},
        {"damaged entry over the old file", {a, badCrc(old)}, " /overwrite /auto C:\\out", "", 2,
         {"a.txt=new a", "old.txt=old"}, {"exit code: 2"}},
        {"unsafe name", {a, stored("../evil.txt", bytesOf("evil"))}, " /auto C:\\out", "", 3, {"old.txt=old"},
         {"Unsafe file name in Zip file: ../evil.txt.  Unzip operation cancelled; nothing was unzipped outside the "
          "Unzip To folder.",
          "exit code: 3"}},
        {"a folder that cannot be made", {stored("old.txt/sub/x.txt", bytesOf("x"))}, " /auto C:\\out", "", 4,
         {"old.txt=old"},
         {"Could not create \"C:\\out\\old.txt\\sub\" - unzip operation cancelled.", "exit code: 4"}},
        {"a file that cannot be made", {stored("old.txt/x.txt", bytesOf("x"))}, " /auto C:\\out", "", 4,
         {"old.txt=old"}, {"Can't create output file: C:\\out\\old.txt\\x.txt", "exit code: 4"}},
        {"a password nobody gives", {a, encryptedEntry("b.txt", bytesOf("secret"), "pass")}, " /auto C:\\out", "",
         5, {"a.txt=new a", "old.txt=old"}, {"No password specified", "exit code: 5"}, SFX_FLAG_PASSWORD},
        {"a switch the program does not know", {a}, " /overwrite /bogus", "C:\\out", 6, {"old.txt=old"},
         {"[/quiet] [/overwrite] [/log FILE] [/auto FOLDER]", "",
          "Exit codes: 0 unzipped, 1 stopped by the user, 2 damaged file, 3 unsafe name, 4 cannot write, "
          "5 password, 6 command line or folder.",
          "exit code: 6"}},
        {"/? alone", {a}, " /?", "C:\\out", 0, {"old.txt=old"}, {"exit code: 0"}},
        {"a variable that is not set", {a}, " /auto %NOT_SET%\\out", "", 6, {"old.txt=old"},
         {"The selected folder contains unsupported", "characters, please choose a different folder.",
          "exit code: 6"}},
        {"a variable that is set", {a}, "", "%TARGET%", 0, {"a.txt=new a", "old.txt=old"},
         {"folder: C:\\out", "made: C:\\out\\a.txt", "1 file(s) unzipped successfully", "exit code: 0"}},
        {"a program runs after a whole run, with its code", {a}, " /auto C:\\out -- one \"two words\"", "", 7,
         {"a.txt=new a", "old.txt=old"}, {"1 file(s) unzipped successfully", "exit code: 7"}, SFX_FLAG_RUN,
         "sub\\go.exe", "/S /v=\"x y\"", true, 7,
         {"C:\\out\\sub\\go.exe|\"C:\\out\\sub\\go.exe\" /S /v=\"x y\" one \"two words\"|C:\\out"}},
        {"nothing given or forwarded", {a}, " --", "C:\\out", 0, {"a.txt=new a", "old.txt=old"},
         {"exit code: 0"}, SFX_FLAG_RUN, "go.exe", "", true, 0, {"C:\\out\\go.exe|\"C:\\out\\go.exe\"  |C:\\out"}},
        {"switches after -- are the program's", {a}, " /overwrite -- -info /bogus /auto D:\\", "C:\\out", 0,
         {"a.txt=new a", "old.txt=old"}, {"exit code: 0"}, SFX_FLAG_RUN, "go.exe", "", true, 0,
         {"C:\\out\\go.exe|\"C:\\out\\go.exe\"  -info /bogus /auto D:\\|C:\\out"}},
        {"no program after a damaged entry", {a, badCrc(old)}, " /overwrite /auto C:\\out -- x", "", 2,
         {"a.txt=new a", "old.txt=old"}, {"exit code: 2"}, SFX_FLAG_RUN, "go.exe"},
        {"no program after a refused name", {stored("../evil.txt", bytesOf("evil"))}, "", "C:\\out", 3,
         {"old.txt=old"}, {"exit code: 3"}, SFX_FLAG_RUN, "go.exe"},
        {"a program that cannot be started", {a}, "", "C:\\out", 2, {"a.txt=new a", "old.txt=old"},
         {"Could not start C:\\out\\go.exe.", "exit code: 2"}, SFX_FLAG_RUN, "go.exe", "", false, 0,
         {"C:\\out\\go.exe|\"C:\\out\\go.exe\"  |C:\\out"}},
    };
}

class Unattended : public ::testing::TestWithParam<UnattendedCase> {
protected:
    void SetUp() override {
        resetSession();
        savedConfig = SfxConfig;
        hostPlatform.drives['C' - 'A'] = drive.path();
        hostPlatform.modulePath = "C:\\setup.exe";
        hostPlatform.environment = {{"TARGET", "C:\\out"}};
        fs::create_directories(drive / "out");
        writeHostFile(drive / "out/old.txt", bytesOf("old"));
    }
    void TearDown() override {
        closeArchiveFile();
        if (Session.logFile != NO_FILE) platformClose(Session.logFile);
        platformFree(Session.resourceBlock);
        resetSession();
        SfxConfig = savedConfig;
    }

    // The program: an executable header naming the entry point, the header
    // text, then the archive, its offsets counted from the file's start.
    void writeProgram(const UnattendedCase& c) {
        std::vector<uint8_t> prefix(HEADER_TEXT_OFFSET, 0);
        prefix[0] = 'M';
        prefix[1] = 'Z';
        writeU32(&prefix[60], PE_OFFSET);
        writeU32(&prefix[PE_OFFSET + 40], ENTRY_POINT);
        std::vector<std::string> strings = {c.folder, "", "", "", ""};
        if (c.runProgram) strings.insert(strings.end(), {c.runProgram, c.runArguments});
        for (const std::string& s : strings) {
            prefix.insert(prefix.end(), s.begin(), s.end());
            prefix.push_back(0);
        }
        SfxConfig.archiveOffset = uint32_t(prefix.size());
        SfxConfig.headerTextOffset = HEADER_TEXT_OFFSET;
        writeHostFile(drive / "setup.exe", buildZip(c.entries, {true, true, prefix}));
        SfxConfig.endRecordOffset = hostEndRecordOffset((drive / "setup.exe").c_str());
        SfxConfig.entryPoint = ENTRY_POINT;
        SfxConfig.complete = 0xFFFF;
        SfxConfig.flags = c.flags;
        hostPlatform.programStarts = c.programStarts;
        hostPlatform.programExitCode = c.programCode;
        SfxConfig.totalBytes = 100;
    }

    std::vector<std::string> outFolder() const {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(drive / "out"))
            found.push_back(item.path().filename().string() + "=" + text(readHostFile(item.path().string())));
        std::sort(found.begin(), found.end());
        return found;
    }

    // What the process leaves is released, and the next session starts as
    // a new process would, on the same drive.
    void startAgain() {
        closeArchiveFile();
        platformClose(Session.logFile);
        platformFree(Session.resourceBlock);
        resetSession();
        hostPlatform.drives['C' - 'A'] = drive.path();
        hostPlatform.modulePath = "C:\\setup.exe";
    }

    static std::vector<std::string> programsRun() {
        std::vector<std::string> ran;
        for (const auto& run : hostPlatform.programsRun)
            ran.push_back(run.program + "|" + run.commandLine + "|" + run.folder);
        return ran;
    }

    std::vector<std::string> logLines() const {
        std::string all = text(readHostFile(drive / "run.log"));
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(all.substr(at, end - at));
        EXPECT_TRUE(!all.empty() && all.back() == '\n') << all;
        return lines;
    }

    TempFolder drive;
    SfxConfigRecord savedConfig;
};

TEST_P(Unattended, EndsWithTheCodeOfItsOutcomeAndNoBox) {
    const UnattendedCase& c = GetParam();
    writeProgram(c);
    std::string tail = std::string(" /quiet /log C:\\run.log") + c.tail;
    EXPECT_EQ(sessionMain(tail.data()), c.code);
    EXPECT_TRUE(hostPlatform.boxes.empty()) << hostPlatform.boxes.at(0).text;
    EXPECT_EQ(hostPlatform.mainDialogRuns, 0u);
    // The folder holds the old file or the new one, never one under a
    // temporary name.
    EXPECT_EQ(outFolder(), c.out);
    EXPECT_EQ(programsRun(), c.ran);
    std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), c.logEnd.size() + 1);
    EXPECT_EQ(lines.front(), "Tolvar Self-Extractor 1.0: C:\\setup.exe");
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(c.logEnd.size()), lines.end()), c.logEnd);
    if (c.code == 2 && c.ran.empty()) {
        EXPECT_EQ(lines.at(lines.size() - 2).rfind("ZIP damaged: file C:\\out\\old.txt: Bad CRC ", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Unattended, ::testing::ValuesIn(cases()), [](const auto& param) {
    std::string id = std::to_string(param.index) + "_";
    for (const char* p = param.param.what; *p; ++p) id += std::isalnum(uint8_t(*p)) ? *p : '_';
    return id;
});

// The log is appended to, and a log that cannot be opened costs the run nothing.
TEST_F(Unattended, TheLogIsAppendedToAndOneThatCannotBeOpenedIsLeftOut) {
    UnattendedCase c{"", {stored("a.txt", bytesOf("a"))}, "", "C:\\out", 0, {}, {}};
    writeProgram(c);
    writeHostFile(drive / "run.log", bytesOf("an earlier line\n"));
    std::string tail = " /quiet /log C:\\run.log";
    EXPECT_EQ(sessionMain(tail.data()), 0);
    std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.front(), "an earlier line");
    EXPECT_EQ(lines.back(), "exit code: 0");

    startAgain();
    writeProgram(c);
    tail = " /quiet /overwrite /log C:\\no-such-folder\\run.log";
    EXPECT_EQ(sessionMain(tail.data()), 0);
    EXPECT_EQ(Session.logFile, NO_FILE);
    EXPECT_EQ(outFolder(), (std::vector<std::string>{"a.txt=a", "old.txt=old"}));
}

// The temporary mode: a folder nobody had, under TEMP, gone after the run
// whether the program ran or the archive was refused. The first name tried is
// taken already, so the next one is made.
TEST_F(Unattended, TemporaryFolderIsMadeNewAndRemovedWhateverTheOutcome) {
    const ZipEntry a = stored("a.txt", bytesOf("a"));
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        UnattendedCase c{"", {damaged ? badCrc(a) : a}, " -- x", "%TEMP%", damaged ? 2 : 5, {}, {},
                         SFX_FLAG_RUN | SFX_FLAG_TEMP_FOLDER, "a.txt", "", true, 5};
        writeProgram(c);
        hostPlatform.environment = {{"TEMP", "C:\\tmp"}};
        fs::create_directories(drive / "tmp/tolvar-5eed0000");
        std::string tail = std::string(" /quiet /log C:\\run.log") + c.tail;
        EXPECT_EQ(sessionMain(tail.data()), c.code);
        EXPECT_EQ(programsRun(), damaged ? std::vector<std::string>{}
                                         : std::vector<std::string>{"C:\\tmp\\tolvar-5eed0001\\a.txt|\"C:\\tmp\\"
                                                                    "tolvar-5eed0001\\a.txt\"  x|C:\\tmp\\tolvar-5eed0001"});
        EXPECT_EQ(hostPlatform.treesRemoved, std::vector<std::string>{"C:\\tmp\\tolvar-5eed0001"});
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(drive / "tmp")) left.push_back(item.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"tolvar-5eed0000"});
        EXPECT_EQ(outFolder(), std::vector<std::string>{"old.txt=old"});

        startAgain();
    }
}

// Every box gets the answer of the rules in a quiet run, without being shown.
TEST(QuietAnswers, NoticesAreAcknowledgedQuestionsDeclinedRequestsGivenUp) {
    resetSession();
    Session.quiet = true;
    EXPECT_EQ(messageBox("notice", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(messageBox("insert a disk", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(messageBox("disk missing", MB_ABORTRETRYIGNORE | MB_ICONQUESTION), IDABORT);
    EXPECT_EQ(messageBox("overwrite?", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(messageBox("abort?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    Session.quiet = false;
    EXPECT_EQ(messageBox("shown", MB_OK), IDOK);
    EXPECT_EQ(hostPlatform.boxes.size(), 1u);
}

} // namespace
