// The extraction run on hand-made archives: what reaches the disk, which
// message the user sees, and which code the run returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "base/bytes.h"
#include "extract/extract_output.h"
#include "extract/extraction_run.h"
#include "format/sfx_config.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

class ExtractionRun : public ::testing::Test {
protected:
    TempFolder root;
    std::string archive = root / "archive.zip";
    std::string out = root / "out";
    // The overwrite box of the runs.
    bool overwrite = false;

    int32_t run(const std::vector<uint8_t>& bytes, uint32_t totalBytes = 0) {
        writeHostFile(archive, bytes);
        prepareExtraction(root.path(), "out", archive, totalBytes);
        return extractPrepared(overwrite);
    }
    int32_t run(const std::vector<ZipEntry>& entries, uint32_t totalBytes = 0) {
        return run(buildZip(entries), totalBytes);
    }
    std::string onlyBox() const {
        if (hostPlatform.boxes.size() != 1) return "boxes shown: " + std::to_string(hostPlatform.boxes.size());
        return hostPlatform.boxes[0].text;
    }
    std::vector<uint8_t> file(const std::string& name) const { return readHostFile(out + "/" + name); }
    // The names in the Unzip-to folder, sorted: a file left under a
    // temporary name shows here.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        if (fs::exists(out))
            for (const auto& item : fs::directory_iterator(out)) found.push_back(item.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    bool exists(const std::string& name) const { return fs::exists(out + "/" + name); }
};

// ---- Cut-short files ----------------------------------------------------------

// A file cut short anywhere has lost its end record or its central directory,
// which are read before anything is made: the run stops with the damaged
// text and the Unzip-to folder is never made.
struct CutCase {
    const char* what;
    size_t keep; // bytes of the archive kept (0: all)
    std::vector<ZipEntry> entries;
    ZipOptions options;
};

class CutArchives : public ExtractionRun, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutArchives, AreRefusedWholeBeforeAnythingIsMade) {
    const CutCase& c = GetParam();
    std::vector<uint8_t> bytes = buildZip(c.entries, c.options);
    if (c.keep) bytes.resize(c.keep);
    EXPECT_EQ(run(bytes), 2);
    EXPECT_EQ(onlyBox(), catalogue(CATALOG_DAMAGED));
    EXPECT_EQ(hostPlatform.boxes.at(0).style, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(fs::exists(out));
}

// Record sizes: local header 30 + name, central header 46 + name, end record 22.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutArchives,
    ::testing::Values(
        CutCase{"name_cut", 30 + 3, {stored("abcdef.txt", bytesOf("x"))}, {}},
        CutCase{"data_cut", 30 + 5 + 3000, {stored("a.bin", pattern(5000))}, {}},
        CutCase{"local_header_cut", 4 + 20, {stored("a.txt", bytesOf("x"))}, {}},
        CutCase{"central_header_cut", 30 + 5 + 1 + 4 + 30, {stored("a.txt", bytesOf("x"))}, {}},
        CutCase{"central_name_cut", 30 + 5 + 1 + 46 + 2, {stored("a.txt", bytesOf("x"))}, {}},
        CutCase{"end_record_cut", 30 + 5 + 1 + 46 + 5 + 4 + 10, {stored("a.txt", bytesOf("x"))}, {}},
        CutCase{"no_end_record", 0, {stored("a.txt", bytesOf("x"))}, {true, false, {}}},
        CutCase{"no_central_directory", 0, {stored("a.txt", bytesOf("x"))}, {false, true, {}}},
        CutCase{"signature_cut", 30 + 5 + 1 + 2, {stored("a.txt", bytesOf("x"))}, {}}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- Messages of the walk and of the output files ------------------------------------

// The directory shows the method, so the archive is refused before any of
// its files is made.
TEST_F(ExtractionRun, UnsupportedMethodIsRefusedBeforeAnythingIsMade) {
    ZipEntry e = stored("odd.bin", pattern(100));
    e.method = 12;
    EXPECT_EQ(run({stored("before.txt", bytesOf("never")), e}), 2);
    EXPECT_EQ(onlyBox(), "Unsupported compression method");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExtractionRun, EmptyEntryOfAnyMethodIsAnEmptyFileWithItsTime) {
    ZipEntry e = stored("empty.bin", {});
    e.method = 99;
    EXPECT_EQ(run({e}), 0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_TRUE(file("empty.bin").empty());
    EXPECT_EQ(LastProgress.filesDone, 1u);
}

TEST_F(ExtractionRun, BadCrcNamesBothValuesAndLeavesNoFile) {
    ZipEntry e = stored("sum.txt", bytesOf("checked contents"));
    e.crc32 = 0x0badcafe;
    EXPECT_EQ(run({e}), 2);
    char actual[9];
    snprintf(actual, sizeof actual, "%08x", crcOf(bytesOf("checked contents")));
    EXPECT_EQ(onlyBox(), "ZIP damaged: file C:\\out\\sum.txt: Bad CRC " + std::string(actual) +
                             " (should be 0badcafe).  Possible cause: file transfer error.");
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
}

TEST_F(ExtractionRun, DamagedDeflateStreamShowsAsBadCrc) {
    ZipEntry e = deflated("broken.txt", pattern(3000));
    std::vector<uint8_t> data = zlibDeflate(e.content);
    for (size_t i = data.size() / 2; i < data.size(); ++i) data[i] ^= 0x5A;
    e.data = data;
    EXPECT_EQ(run({e}), 2);
    EXPECT_EQ(onlyBox().rfind("ZIP damaged: file C:\\out\\broken.txt: Bad CRC ", 0), 0u) << onlyBox();
}

TEST_F(ExtractionRun, UnknownSignaturesBeforeTheFirstEntryAreInvalidHeaders) {
    for (uint8_t third : {uint8_t(0x09), uint8_t('x')}) {
        ZipOptions options;
        options.prefix = {0x50, 0x4B, third, 0x01};
        hostPlatform.boxes.clear();
        EXPECT_EQ(run(buildZip({stored("a.txt", bytesOf("a"))}, options)), 2);
        EXPECT_EQ(onlyBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
        EXPECT_FALSE(exists("a.txt"));
    }
}

// The two markers that open a split archive: a set that fits one disk is one
// archive.
TEST_F(ExtractionRun, SpannedMarkerIsPassedOver) {
    for (uint8_t third : {uint8_t('0'), uint8_t(0x07)}) {
        ZipOptions options;
        options.prefix = {0x50, 0x4B, third, uint8_t(third == 0x07 ? 0x08 : '0')};
        EXPECT_EQ(run(buildZip({stored("a.txt", bytesOf("a"))}, options)), 0);
        EXPECT_EQ(file("a.txt"), bytesOf("a"));
        fs::remove_all(out);
    }
}

TEST_F(ExtractionRun, ArchiveWithOnlyAnEndRecordCreatesNothing) {
    EXPECT_EQ(run(std::vector<ZipEntry>{}), 0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(LastProgress.filesDone, 0u);
}

TEST_F(ExtractionRun, ArchiveAfterAStubStartsAtTheArchiveOffset) {
    ZipOptions options;
    options.prefix = pattern(777); // the stub's bytes
    writeHostFile(archive, buildZip({stored("a.txt", bytesOf("after the stub"))}, options));
    prepareExtraction(root.path(), "out", archive);
    SfxConfig.archiveOffset = 777;
    EXPECT_EQ(extractPrepared(), 0);
    EXPECT_EQ(file("a.txt"), bytesOf("after the stub"));
}

TEST_F(ExtractionRun, NamesLongerThan200AreRefusedBeforeTheyAreRead) {
    std::string text50 = "Zip contains filenames longer than are allowed by\nWindows. Tolvar Self-Extractor "
                         "cannot process this\nZip file.";
    // 201 characters in a local header whose directory header says 9: the
    // local length is refused before any name is read, so the mismatch with
    // the directory is never reached.
    std::vector<uint8_t> bytes = buildZip({stored("short.txt", bytesOf("x"))});
    bytes[26] = 201;
    EXPECT_EQ(run(bytes), 2);
    EXPECT_EQ(onlyBox(), text50);

    // Exactly 200 is accepted.
    hostPlatform.boxes.clear();
    std::string name200(196, 'n');
    EXPECT_EQ(run({stored(name200 + ".txt", bytesOf("x"))}), 0) << onlyBox();
    EXPECT_TRUE(exists(name200 + ".txt"));

    // 201 in a central-directory header.
    hostPlatform.boxes.clear();
    bytes = buildZip({stored("c.txt", bytesOf("x"))});
    bytes[30 + 5 + 1 + 4 + 24] = 201;
    EXPECT_EQ(run(bytes), 2);
    EXPECT_EQ(onlyBox(), text50);
}

TEST_F(ExtractionRun, OutputFileThatIsAFolderCannotBeCreated) {
    fs::create_directories(out + "/taken.txt");
    EXPECT_EQ(run({stored("taken.txt", bytesOf("x"))}), 4);
    // The folder counts as existing: the question comes first.
    ASSERT_EQ(hostPlatform.boxes.size(), 2u);
    EXPECT_EQ(hostPlatform.boxes[0].text, "File C:\\out\\taken.txt already exists.  Overwrite file?");
    EXPECT_EQ(hostPlatform.boxes[1].text, "Can't create output file: C:\\out\\taken.txt");
}

TEST_F(ExtractionRun, FolderThatCannotBeCreatedStopsTheRun) {
    fs::create_directories(out);
    writeHostFile(out + "/plain", bytesOf("a file where a folder is wanted"));
    EXPECT_EQ(run({stored("first.txt", bytesOf("1")), stored("plain/sub/f.txt", bytesOf("2"))}), 4);
    // A file of that name counts as existing; the folder below it cannot be made.
    EXPECT_EQ(onlyBox(), "Could not create \"C:\\out\\plain\\sub\" - unzip operation cancelled.");
    EXPECT_EQ(file("first.txt"), bytesOf("1"));
}

TEST_F(ExtractionRun, WriteErrorNamesTheOutputPath) {
    // Output goes to the file in 32 KiB writes; the second one fails.
    hostPlatform.failWritesAfterBytes = WRITE_BLOCK_SIZE + 100;
    EXPECT_EQ(run({stored("big.bin", pattern(100000))}), 4);
    EXPECT_EQ(onlyBox(), "Error writing to C:\\out\\big.bin.  Possible cause: disk full.");
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
}

TEST_F(ExtractionRun, MissingDriveIsNamedByItsLetter) {
    writeHostFile(archive, buildZip({stored("a/b.txt", bytesOf("x"))}));
    prepareExtraction(root.path(), "out", archive);
    RunFolder = "Q:\\out";
    EXPECT_EQ(extractPrepared(), 4);
    EXPECT_EQ(onlyBox(), "Drive Q is not a valid drive, unzip operation cancelled.");
}

// ---- Overwrite question --------------------------------------------------------------

struct OverwriteCase {
    const char* what;
    int32_t answer;
    bool overwriteAll;
    int32_t code;
    bool asked;
    const char* existingAfter;
    bool laterEntryWritten;
    uint32_t filesDone;
    // Files made in all, temporary ones included: the answer No makes none
    // for the entry it is about.
    uint32_t filesCreated;
};

class Overwrite : public ExtractionRun, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(Overwrite, AnswersDecideTheRun) {
    const OverwriteCase& c = GetParam();
    fs::create_directories(out);
    writeHostFile(out + "/same.txt", bytesOf("old contents"));
    hostPlatform.answers = {c.answer};
    overwrite = c.overwriteAll;
    Session.meterShown = true;
    int32_t code = run({deflated("same.txt", pattern(9000)), stored("later.txt", bytesOf("later"))}, 1000);
    EXPECT_EQ(code, c.code);
    if (c.asked) {
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, "File C:\\out\\same.txt already exists.  Overwrite file?");
        EXPECT_EQ(hostPlatform.boxes[0].style, MB_YESNOCANCEL);
        // The question comes before anything of the entry is written.
        EXPECT_EQ(hostPlatform.boxes[0].filesCreatedBefore, 0u);
    } else {
        EXPECT_TRUE(hostPlatform.boxes.empty());
    }
    EXPECT_EQ(hostPlatform.filesCreated, c.filesCreated);
    // Nothing was written before the question: the meter stays at 0.
    EXPECT_TRUE(hostPlatform.meterPositions.empty());
    // Nothing is left under a temporary name, whatever the answer.
    std::vector<std::string> expectedNames = {"same.txt"};
    if (c.laterEntryWritten) expectedNames.insert(expectedNames.begin(), "later.txt");
    EXPECT_EQ(names(), expectedNames);
    std::vector<uint8_t> expected = c.existingAfter ? bytesOf(c.existingAfter) : pattern(9000);
    EXPECT_EQ(file("same.txt"), expected);
    EXPECT_EQ(exists("later.txt"), c.laterEntryWritten);
    EXPECT_EQ(LastProgress.filesDone, c.filesDone);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Overwrite,
    ::testing::Values(OverwriteCase{"yes", IDYES, false, 0, true, nullptr, true, 2, 2},
                      OverwriteCase{"no_skips_the_data", IDNO, false, 0, true, "old contents", true, 1, 1},
                      OverwriteCase{"cancel", IDCANCEL, false, 1, true, "old contents", false, 0, 0},
                      OverwriteCase{"overwrite_all", IDCANCEL, true, 0, false, nullptr, true, 2, 2}),
    [](const auto& param) { return std::string(param.param.what); });

// A name is looked up before its entry is decoded only where a file of the
// person's could have it: in a folder this run made, only the run's own
// files can (an archive that names a file twice), and the name is found
// taken when the finished file is put in place, and asked about then.
struct TakenNameCase {
    const char* what;
    std::vector<std::string> folders; // made before the run, under out
    std::vector<ZipEntry> entries;
    int32_t answer;
    uint32_t filesCreatedBeforeBox; // temporary files made before the question
    std::vector<std::pair<std::string, std::string>> after;
    uint32_t filesDone;
};

class TakenNames : public ExtractionRun, public ::testing::WithParamInterface<TakenNameCase> {};

TEST_P(TakenNames, AreAskedAboutOnce) {
    const TakenNameCase& c = GetParam();
    for (const std::string& folder : c.folders) {
        fs::create_directories(out + "/" + folder);
        writeHostFile(out + "/" + folder + "/taken.txt", bytesOf("old"));
    }
    hostPlatform.answers = {c.answer};
    overwrite = false;
    EXPECT_EQ(run(c.entries), 0) << onlyBox();
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].filesCreatedBefore, c.filesCreatedBeforeBox);
    for (const auto& [name, contents] : c.after) EXPECT_EQ(file(name), bytesOf(contents)) << name;
    EXPECT_EQ(LastProgress.filesDone, c.filesDone);
    for (const auto& item : fs::recursive_directory_iterator(out))
        EXPECT_NE(item.path().filename().string()[0], '~') << item.path();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TakenNames,
    ::testing::Values(
        // The second copy is whole when it is asked about.
        TakenNameCase{"twice_in_a_new_folder_no", {}, {stored("taken.txt", bytesOf("first")), stored("taken.txt", bytesOf("second"))},
                      IDNO, 2, {{"taken.txt", "first"}}, 1},
        TakenNameCase{"twice_in_a_new_folder_yes", {}, {stored("taken.txt", bytesOf("first")), stored("taken.txt", bytesOf("second"))},
                      IDYES, 2, {{"taken.txt", "second"}}, 2},
        // A folder made by the run comes first; the next entry goes into the
        // folder above it, which was there before: asked before it is decoded.
        TakenNameCase{"after_a_new_folder_below", {"."}, {stored("new/a.txt", bytesOf("a")), stored("taken.txt", bytesOf("new"))},
                      IDNO, 1, {{"new/a.txt", "a"}, {"taken.txt", "old"}}, 1},
        // A new folder beside an old one, then the old one again.
        TakenNameCase{"back_to_an_old_folder", {"old"}, {stored("new/a.txt", bytesOf("a")), stored("old/taken.txt", bytesOf("new"))},
                      IDNO, 1, {{"new/a.txt", "a"}, {"old/taken.txt", "old"}}, 1}),
    [](const auto& param) { return std::string(param.param.what); });

// A name that was free when it was looked up and is taken before the file
// is whole (another program made it meanwhile) is asked about once the file
// is whole; nobody's file is replaced unasked.
TEST_F(ExtractionRun, NameTakenWhileTheFileIsWrittenIsAskedAboutThen) {
    fs::create_directories(out);
    hostPlatform.onBusyLoop = [&] {
        if (!exists("late.bin")) writeHostFile(out + "/late.bin", bytesOf("someone else's"));
    };
    hostPlatform.answers = {IDNO};
    overwrite = false;
    EXPECT_EQ(run({stored("late.bin", pattern(100000))}), 0);
    EXPECT_EQ(onlyBox(), "File C:\\out\\late.bin already exists.  Overwrite file?");
    EXPECT_EQ(hostPlatform.boxes[0].filesCreatedBefore, 1u);
    EXPECT_EQ(file("late.bin"), bytesOf("someone else's"));
    EXPECT_EQ(names(), std::vector<std::string>{"late.bin"});
    EXPECT_EQ(LastProgress.filesDone, 0u);
}

// Bytes written since the last 64 KiB step are shown before the question.
TEST_F(ExtractionRun, MeterIsBroughtUpToDateBeforeTheOverwriteQuestion) {
    fs::create_directories(out);
    writeHostFile(out + "/same.txt", bytesOf("old contents"));
    hostPlatform.answers = {IDNO};
    overwrite = false;
    Session.meterShown = true;
    EXPECT_EQ(run({stored("first.bin", pattern(3000)), stored("same.txt", pattern(7000)),
                   stored("last.bin", pattern(10000))},
                  20000),
              0);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].filesCreatedBefore, 1u);
    EXPECT_EQ(hostPlatform.meterPositions, std::vector<uint32_t>{15});
}

// ---- Abort, progress and the stream sizes ------------------------------------------

TEST_F(ExtractionRun, AbortMidFileLeavesNothingOfIt) {
    // The user's abort comes after the second 32 KiB write.
    hostPlatform.abortAfterPasses = 2;
    EXPECT_EQ(run({stored("big.bin", pattern(100000)), stored("later.txt", bytesOf("later"))}), 1);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
    EXPECT_FALSE(LastProgress.extracting);
    EXPECT_FALSE(hostPlatform.waitCursor);
    EXPECT_EQ(abortFrame, nullptr);
}

// ---- The temporary-file rule ---------------------------------------------------------

// An existing file is replaced only by a new one that is whole: whatever
// stops the run inside the entry, the folder holds the old file and nothing
// under a temporary name.
struct ReplacementCase {
    const char* what;
    int32_t code;
    const char* contentsAfter; // the old file's, or nullptr: the new contents
    uint64_t failWritesAfter;
    uint32_t abortAfterPasses;
    std::optional<uint32_t> crc32, uncompressedSize;
};

class Replacement : public ExtractionRun, public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(Replacement, KeepsTheOldFileUnlessTheNewOneIsWhole) {
    const ReplacementCase& c = GetParam();
    fs::create_directories(out);
    writeHostFile(out + "/big.bin", bytesOf("old contents"));
    overwrite = true;
    hostPlatform.failWritesAfterBytes = c.failWritesAfter;
    hostPlatform.abortAfterPasses = c.abortAfterPasses;
    ZipEntry e = deflated("big.bin", pattern(100000));
    e.crc32 = c.crc32;
    e.uncompressedSize = c.uncompressedSize;
    EXPECT_EQ(run({e}), c.code);
    EXPECT_EQ(file("big.bin"), c.contentsAfter ? bytesOf(c.contentsAfter) : pattern(100000));
    EXPECT_EQ(names(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Replacement,
    ::testing::Values(ReplacementCase{"whole", 0, nullptr, 0, 0, {}, {}},
                      ReplacementCase{"bad_crc", 2, "old contents", 0, 0, 0x0BADCAFE, {}},
                      ReplacementCase{"longer_than_declared", 2, "old contents", 0, 0, {}, 99999},
                      ReplacementCase{"write_error", 4, "old contents", WRITE_BLOCK_SIZE + 1, 0, {}, {}},
                      ReplacementCase{"abort", 1, "old contents", 0, 2, {}, {}}),
    [](const auto& param) { return std::string(param.param.what); });

// A name taken by a folder: asked about once the file is whole, and then
// refused; the file goes, the folder stays.
TEST_F(ExtractionRun, ANameTakenByAFolderIsRefusedAndTheNewFileRemoved) {
    fs::create_directories(out + "/taken/inside");
    overwrite = true;
    EXPECT_EQ(run({stored("taken", bytesOf("x"))}), 4);
    EXPECT_EQ(onlyBox(), "Can't create output file: C:\\out\\taken");
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(fs::is_directory(out + "/taken/inside"));
}

// Temporary names are only ever made new: one that is taken (a run killed
// earlier left it) is passed over, and left alone.
TEST_F(ExtractionRun, ATakenTemporaryNameIsPassedOver) {
    fs::create_directories(out);
    for (const char* name : {"~12340001.tmp", "~12340002.tmp"}) writeHostFile(out + "/" + name, bytesOf("left"));
    EXPECT_EQ(run({stored("a.txt", bytesOf("a"))}), 0);
    EXPECT_EQ(file("a.txt"), bytesOf("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "~12340001.tmp", "~12340002.tmp"}));
    EXPECT_EQ(file("~12340001.tmp"), bytesOf("left"));
}

TEST_F(ExtractionRun, RunCanBeRepeatedFromTheStart) {
    writeHostFile(archive, buildZip({stored("a.txt", bytesOf("a"))}));
    prepareExtraction(root.path(), "out", archive);
    EXPECT_EQ(runFromSession(true), 0);
    EXPECT_EQ(runFromSession(true), 0);
    EXPECT_EQ(extractPrepared(true), 0);
    // Each run counts its own files.
    EXPECT_EQ(LastProgress.filesDone, 1u);
    EXPECT_EQ(file("a.txt"), bytesOf("a"));
}

TEST_F(ExtractionRun, StoredEntryIsWrittenInWholeBlocksAndCounted) {
    // 70,000 bytes: two full write blocks and a last write of 4,464 bytes,
    // every byte in the progress count; the user gets a chance to abort
    // after each write and after the entry.
    EXPECT_EQ(run({stored("seventy.bin", pattern(70000))}), 0);
    EXPECT_EQ(file("seventy.bin"), pattern(70000));
    EXPECT_EQ(LastProgress.bytesDone, 70000u);
    EXPECT_EQ(hostPlatform.busyLoopPasses, 4u);
}

TEST_F(ExtractionRun, ChunkBoundaries) {
    for (size_t size : {size_t(2047), size_t(2048), size_t(2049), size_t(4096), size_t(65537)}) {
        overwrite = true;
        std::string name = "s" + std::to_string(size);
        EXPECT_EQ(run({stored(name + ".stored", pattern(size, uint32_t(size))),
                       deflated(name + ".deflated", pattern(size, uint32_t(size)))}),
                  0)
            << onlyBox();
        EXPECT_EQ(file(name + ".stored"), pattern(size, uint32_t(size)));
        EXPECT_EQ(file(name + ".deflated"), pattern(size, uint32_t(size)));
    }
}

struct MeterCase {
    const char* what;
    bool meterShown;
    uint32_t totalBytes;
    std::vector<uint32_t> positions;
};

class Meter : public ExtractionRun, public ::testing::WithParamInterface<MeterCase> {};

// 150,000 + 50,000 bytes: the 64 KiB steps are reached at 65,536 and
// 131,072 bytes in a.bin, then, with a.bin's last 496 bytes counted too, at
// 150,000 + 23 blocks = 197,104 bytes in b.bin. The meter moves at a step
// only when its percentage changes there: each move is a repaint.
TEST_P(Meter, MovesOncePer64KiB) {
    const MeterCase& c = GetParam();
    Session.meterShown = c.meterShown;
    EXPECT_EQ(run({stored("a.bin", pattern(150000)), deflated("b.bin", pattern(50000, 7))}, c.totalBytes), 0);
    EXPECT_EQ(hostPlatform.meterPositions, c.positions);
    EXPECT_EQ(LastProgress.lastProgressBytes, 197104u);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Meter,
    ::testing::Values(MeterCase{"exact_total", true, 200000, {32, 65, 98}},
                      MeterCase{"total_zero_reads_complete", true, 0, {100}},
                      MeterCase{"total_too_small_stays_at_100", true, 100000, {65, 100}},
                      MeterCase{"hidden_meter_stays_where_it_is", false, 200000, {}}),
    [](const auto& param) { return std::string(param.param.what); });

// Entries smaller than one output buffer count too: 40 files of 2000 bytes
// reach the first 64 KiB step with the 33rd (66,000 bytes of 80,000).
TEST_F(ExtractionRun, SmallFilesMoveTheMeter) {
    Session.meterShown = true;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(stored("f" + std::to_string(i), pattern(2000, uint32_t(i))));
    EXPECT_EQ(run(entries, 80000), 0);
    EXPECT_EQ(hostPlatform.meterPositions, std::vector<uint32_t>{82});
    EXPECT_EQ(LastProgress.bytesDone, 80000u);
}

TEST(ProgressPercent, ExactForLargeTotals) {
    SfxConfig.totalBytes = 120000000;
    EXPECT_EQ(progressPercent(60000000), 50u);
    SfxConfig.totalBytes = 0xFFFFFFFFu;
    EXPECT_EQ(progressPercent(0xFFFFFFFEu), 99u);
    EXPECT_EQ(progressPercent(0xFFFFFFFFu), 100u);
    SfxConfig.totalBytes = 0;
    EXPECT_EQ(progressPercent(12345), 100u);
}

TEST(ProgressPercent, EqualsTheWideQuotientForAnyCountBelowTheTotal) {
    uint64_t seed = 88172645463325252ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return uint32_t(seed);
    };
    for (int i = 0; i < 20000; ++i) {
        uint32_t total = next() >> (i % 32);
        if (total == 0) continue;
        uint32_t bytes = next() % total;
        SfxConfig.totalBytes = total;
        ASSERT_EQ(progressPercent(bytes), uint32_t(uint64_t(bytes) * 100 / total)) << bytes << " of " << total;
    }
}

// ---- Folder entries and data descriptors ------------------------------------------------

TEST_F(ExtractionRun, FolderEntries) {
    ZipEntry docs = stored("docs/", {});
    ZipEntry nested = stored("a/b/c/", {});
    ZipEntry emptyStream = stored("packed/", {});
    emptyStream.method = 8;
    emptyStream.data = std::vector<uint8_t>{0x03, 0x00}; // an empty deflate stream
    ZipEntry backslashes = stored("win\\style\\", {});
    EXPECT_EQ(run({docs, nested, emptyStream, backslashes, stored("after.txt", bytesOf("ok"))}), 0) << onlyBox();
    for (const char* folder : {"docs", "a/b/c", "packed", "win/style"})
        EXPECT_TRUE(fs::is_directory(out + "/" + folder)) << folder;
    EXPECT_EQ(file("after.txt"), bytesOf("ok"));
    EXPECT_EQ(LastProgress.filesDone, 1u);
}

// The run remembers the folder of the last entry and does not ask about it
// again: entries in a folder next to it, above it, below it or sharing the
// start of its name still get their own folders.
TEST_F(ExtractionRun, RememberedFolderNeverStandsForAnotherOne) {
    std::vector<std::string> names = {"x/bc/d/zero", "x/b/zero", "a/b/one", "a/bc/two", "a/b/c/three", "a/b/four", "a/five",
                                      "ab/six",   "a/b/c/d/", "a/b/c/d/seven", "eight", "a/bc/d/nine"};
    std::vector<ZipEntry> entries;
    for (const std::string& name : names)
        entries.push_back(stored(name, name.back() == '/' ? std::vector<uint8_t>{} : bytesOf(name)));
    EXPECT_EQ(run(entries), 0) << onlyBox();
    for (const std::string& name : names)
        if (name.back() == '/') EXPECT_TRUE(fs::is_directory(out + "/" + name)) << name;
        else EXPECT_EQ(file(name), bytesOf(name)) << name;
}

// A folder that goes away while the run is inside it is not made again and
// nothing is written anywhere else: the next entry in it stops the run with
// the message for what could not be made.
struct VanishingFolderCase {
    const char* what;
    bool fileInItsPlace;
    const char* nextEntry;
    const char* message;
};

class VanishingFolder : public ExtractionRun, public ::testing::WithParamInterface<VanishingFolderCase> {};

TEST_P(VanishingFolder, StopsTheRunWithTheUsualMessage) {
    const VanishingFolderCase& c = GetParam();
    // The chance to abort after the first entry is where the folder goes.
    hostPlatform.onBusyLoop = [&] {
        if (!fs::exists(out + "/a/one.txt")) return;
        hostPlatform.onBusyLoop = nullptr;
        fs::remove_all(out + "/a");
        if (c.fileInItsPlace) writeHostFile(out + "/a", bytesOf("a file"));
    };
    EXPECT_EQ(run({stored("a/one.txt", bytesOf("one")), stored(c.nextEntry, bytesOf("two"))}), 4);
    EXPECT_EQ(onlyBox(), c.message);
    EXPECT_EQ(fs::is_directory(out + "/a"), false);
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(root.path()))
        files += item.is_regular_file() && item.path().filename() != "archive.zip";
    EXPECT_EQ(files, c.fileInItsPlace ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VanishingFolder,
    ::testing::Values(
        VanishingFolderCase{"file_in_removed_folder", false, "a/two.txt",
                            "Can't create output file: C:\\out\\a\\two.txt"},
        VanishingFolderCase{"file_where_the_folder_was", true, "a/two.txt",
                            "Can't create output file: C:\\out\\a\\two.txt"},
        VanishingFolderCase{"folder_in_removed_folder", false, "a/sub/",
                            "Could not create \"C:\\out\\a\\sub\" - unzip operation cancelled."}),
    [](const auto& param) { return std::string(param.param.what); });

// What one run found is asked again by the next: a folder removed and a
// drive gone between two runs are made again or reported.
TEST_F(ExtractionRun, NextRunAsksAgain) {
    EXPECT_EQ(run({stored("a/one.txt", bytesOf("one"))}), 0) << onlyBox();
    fs::remove_all(out);
    Session.archiveFile = platformOpenRead(archive.c_str());
    EXPECT_EQ(extractPrepared(), 0) << onlyBox();
    EXPECT_EQ(file("a/one.txt"), bytesOf("one"));
    hostPlatform.drives['C' - 'A'].clear();
    Session.archiveFile = platformOpenRead(archive.c_str());
    EXPECT_EQ(extractPrepared(), 4);
    EXPECT_EQ(onlyBox(), "Drive C is not a valid drive, unzip operation cancelled.");
}

// The directory gives every entry's size, so whatever data a folder entry
// holds is stepped over; nothing of it is written.
TEST_F(ExtractionRun, FolderEntryWithContentsIsSteppedOver) {
    EXPECT_EQ(run({stored("odd/", pattern(10)), stored("after.txt", bytesOf("ok"))}), 0) << onlyBox();
    EXPECT_TRUE(fs::is_directory(out + "/odd"));
    EXPECT_TRUE(fs::is_empty(out + "/odd"));
    EXPECT_EQ(file("after.txt"), bytesOf("ok"));
}

// A descriptor comes with its signature (16 bytes) or without it (12); its
// values are not used, the directory's are.
TEST_F(ExtractionRun, DataDescriptorsWithAndWithoutSignatureAreSteppedOver) {
    ZipEntry first = deflated("first.txt", pattern(3000));
    first.flags = 0x8;
    first.trailer = pattern(12, 99); // no signature, values that mean nothing
    ZipEntry second = stored("second.txt", bytesOf("second"));
    second.flags = 0x8;
    second.trailer = {0x50, 0x4B, 0x07, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(run({first, second, stored("third.txt", bytesOf("third"))}), 0) << onlyBox();
    EXPECT_EQ(file("first.txt"), pattern(3000));
    EXPECT_EQ(file("second.txt"), bytesOf("second"));
    EXPECT_EQ(file("third.txt"), bytesOf("third"));
}

TEST_F(ExtractionRun, ExtraFieldsAreSteppedOver) {
    ZipEntry e = stored("extra.txt", bytesOf("payload"));
    e.extra = pattern(37);
    EXPECT_EQ(run({e}), 0);
    EXPECT_EQ(file("extra.txt"), bytesOf("payload"));
}

// ---- Times ------------------------------------------------------------------------------------

TEST_F(ExtractionRun, ImpossibleTimesAreClampedToTheirFields) {
    setenv("TZ", "UTC", 1);
    tzset();
    ZipEntry e = stored("late.txt", bytesOf("x"));
    e.modTime = 0xFFFF;
    e.modDate = 0x0000;
    EXPECT_EQ(run({e}), 0);
    struct stat st;
    ASSERT_EQ(stat((out + "/late.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 315532800 + 23 * 3600 + 59 * 60 + 58); // 1980-01-01 23:59:58
}

// ---- Encryption ------------------------------------------------------------------------

TEST_F(ExtractionRun, EncryptedEntries) {
    static char password[] = "right";
    ZipEntry withDescriptor = stored("dd.bin", pattern(5000, 3));
    withDescriptor.flags = 0x9;
    withDescriptor.modTime = 0xAB12;
    withDescriptor.data = encryptTraditional(withDescriptor.content, "right", 0xAB);
    withDescriptor.trailer = pattern(12);
    std::vector<ZipEntry> entries = {stored("plain.txt", bytesOf("plain")), encryptedEntry("secret.bin", pattern(5000), "right"),
                                     encryptedEntry("empty.bin", {}, "right"), withDescriptor};

    Session.password = password;
    EXPECT_EQ(run(entries), 0) << onlyBox();
    EXPECT_EQ(file("secret.bin"), pattern(5000));
    EXPECT_TRUE(file("empty.bin").empty());
    EXPECT_EQ(file("dd.bin"), pattern(5000, 3));

    struct Case {
        char* password;
        std::string message;
    };
    static char wrong[] = "wrong";
    for (const Case& c : {Case{nullptr, "No password specified"}, Case{wrong, "Incorrect password specified"}}) {
        fs::remove_all(out);
        hostPlatform.boxes.clear();
        Session.password = c.password;
        EXPECT_EQ(run(entries), 5);
        EXPECT_EQ(onlyBox(), c.message);
        EXPECT_EQ(file("plain.txt"), bytesOf("plain"));
        // Not even under a temporary name.
        EXPECT_EQ(names(), std::vector<std::string>{"plain.txt"});
    }
}

} // namespace

namespace {

// Memory streams inflate a block held in memory into the caller's buffer:
// nothing is written or counted, and reading never turns to the file.
TEST(MemoryStreams, InflateIntoTheCallersBufferOnly) {
    std::vector<uint8_t> plain = pattern(5000, 11);
    std::vector<uint8_t> packed = zlibDeflate(plain);
    std::vector<uint8_t> target(plain.size() + 16, 0xEE);
    Session.archiveFile = NO_FILE; // a read from the file would fail
    ByteSource source = memorySource(packed.data(), uint32_t(packed.size()));
    MemorySink sink = memorySink(target.data());
    EXPECT_EQ(inflateStream(ProgramInflater, source, sink), INFLATE_OK);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), target.begin()));
    EXPECT_EQ(target[plain.size()], 0xEE);
    EXPECT_EQ(hostPlatform.busyLoopPasses, 0u);
    EXPECT_EQ(hostPlatform.bytesWritten, 0u);
}

} // namespace
