// Spanned sets: disk labels, the disk prompts, and archives whose pieces lie
// on several disks, read on from one disk into the next. Drive A: of the
// program is a host folder; a scripted changer puts the next disk of a queue
// into it each time the program reads the volume label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include "base/bytes.h"
#include "extract/extraction_run.h"
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

// ---- Volume labels -------------------------------------------------------------------

TEST(DiskLabels, NameTheDiskNumber) {
    struct Case {
        const char* label;
        uint32_t number;
    };
    for (const Case& c : {Case{"PKBACK# 001", 1}, Case{"PKBACK#.12", 12}, Case{"PKBACK# 002 X", 2},
                          Case{"PKBACK# x7", 7}, Case{"PKBACK# 65537", 1}, Case{"PKBACK# 65535", NO_DISK},
                          Case{"PKBACK#001", NO_DISK}, Case{"BACKUP", NO_DISK}, Case{"pkback# 001", NO_DISK},
                          Case{"PKBACK# ", NO_DISK}, Case{"PKBACK", NO_DISK}, Case{"", NO_DISK}}) {
        hostPlatform.labels[0] = c.label;
        EXPECT_EQ(readDiskNumber('A'), c.number) << '"' << c.label << '"';
    }
}

// ---- Disks in the drive ----------------------------------------------------------------------

// Disk folders root/disk<n>, each with its label and its piece.
class DiskChanger {
public:
    explicit DiskChanger(const std::string& root) : root_(root) {
        hostPlatform.onVolumeLabel = [this](char) {
            if (queue.empty()) return;
            int disk = queue.front();
            queue.pop_front();
            shown.push_back(disk);
            hostPlatform.drives[0] = disk == 0 ? root_ + "/empty-drive" : folder(disk > 0 ? disk : -disk);
            hostPlatform.labels[0] = disk > 0 ? labelOf(disk) : "";
        };
    }
    std::string folder(int disk) const { return root_ + "/disk" + std::to_string(disk); }
    static std::string labelOf(int disk) {
        char label[32];
        snprintf(label, sizeof label, "PKBACK# %03d", disk);
        return label;
    }
    void putPiece(int disk, const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::create_directories(folder(disk));
        writeHostFile(folder(disk) + "/" + name, bytes);
    }
    // The disks put in the drive, one per label read; 0 is an empty drive,
    // -n disk n without its label.
    std::deque<int> queue;
    std::vector<int> shown;

private:
    std::string root_;
};

class Spanned : public ::testing::Test {
protected:
    TempFolder root;
    DiskChanger changer{root.path()};
    std::string out = root / "out";

    void SetUp() override {
        loadTestCatalogue();
        completeSignatures();
        hostPlatform.drives['C' - 'A'] = root.path();
        copyText(Session.sfxPath, "A:\\SETUP.EXE", PATH_CAPACITY);
        copyText(Session.unzipFolder, "C:\\out", PATH_CAPACITY);
        Settings.spanned = true;
        SfxConfig.archiveOffset = 0;
    }
    void TearDown() override {
        if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
    }
    // Cuts an archive into pieces at the given offsets, one piece per disk.
    void putPieces(const std::vector<uint8_t>& archive, const std::vector<size_t>& cuts,
                   const std::string& name = "SETUP.ZIP") {
        size_t start = 0;
        int disk = 1;
        for (size_t cut : cuts) {
            changer.putPiece(disk++, name, std::vector<uint8_t>(archive.begin() + long(start), archive.begin() + long(cut)));
            start = cut;
        }
        changer.putPiece(disk, name, std::vector<uint8_t>(archive.begin() + long(start), archive.end()));
    }
    std::string boxText(size_t i) const { return i < hostPlatform.boxes.size() ? hostPlatform.boxes[i].text : "(none)"; }
};

TEST_F(Spanned, WrongDiskAsksForTheWantedOneAndReadsTheLabelAgain) {
    changer.putPiece(3, "SETUP.ZIP", bytesOf("piece 3"));
    changer.queue = {2, 3};
    EXPECT_EQ(runGuarded([] { requestDisk(3, false); }), 0);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(boxText(0), "Please insert disk 3 in drive A:.");
    EXPECT_EQ(hostPlatform.boxes[0].style, MB_OKCANCEL);
    EXPECT_EQ(Session.diskNumber, 3);
    char piece[8] = {};
    EXPECT_EQ(platformRead(Session.archiveFile, piece, 7), 7);
    EXPECT_STREQ(piece, "piece 3");
}

TEST_F(Spanned, CancelAtTheWrongDiskGivesUp) {
    changer.queue = {2};
    hostPlatform.answers = {IDCANCEL};
    EXPECT_EQ(runGuarded([] { requestDisk(3, false); }), AbortCancelled);
    EXPECT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(Session.archiveFile, NO_FILE);
}

struct MissingDiskCase {
    const char* what;
    std::deque<int> disks;
    std::vector<int32_t> answers;
    int32_t code;
    size_t boxes;
    const char* lastBox;
};

class MissingDisk : public Spanned, public ::testing::WithParamInterface<MissingDiskCase> {};

TEST_P(MissingDisk, AbortRetryIgnore) {
    const MissingDiskCase& c = GetParam();
    changer.putPiece(2, "SETUP.EXE", bytesOf("two"));
    changer.queue = c.disks;
    hostPlatform.answers = c.answers;
    EXPECT_EQ(runGuarded([] { requestDisk(2, true); }), c.code);
    ASSERT_EQ(hostPlatform.boxes.size(), c.boxes);
    EXPECT_EQ(boxText(0), "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.");
    EXPECT_EQ(hostPlatform.boxes[0].style, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
    EXPECT_EQ(boxText(c.boxes - 1), c.lastBox);
    EXPECT_EQ(Session.archiveFile != NO_FILE, c.code == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MissingDisk,
    ::testing::Values(
        MissingDiskCase{"abort", {0}, {IDABORT}, AbortCancelled, 1,
                        "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2."},
        MissingDiskCase{"retry_then_right_disk", {0, 2}, {IDRETRY}, 0, 1,
                        "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2."},
        MissingDiskCase{"ignore_takes_the_disk_as_it_is", {-2}, {IDIGNORE}, 0, 1,
                        "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2."},
        // Ignore on a drive where the piece is not: the header is corrupt.
        MissingDiskCase{"ignore_without_the_piece", {0}, {IDIGNORE}, AbortFailed, 2,
                        "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- Archives across disks -------------------------------------------------------------------

TEST_F(Spanned, ChunkAtTheEndOfAPieceContinuesOnTheNextDisk) {
    std::vector<ZipEntry> entries = {stored("a.bin", pattern(5000, 1)), deflated("b.bin", pattern(9000, 2)),
                                     stored("c.txt", bytesOf("last"))};
    std::vector<uint8_t> archive = buildZip(entries);
    size_t dataA = 30 + 5;
    size_t dataB = dataA + 5000 + 30 + 5;
    // Disk 1 ends exactly after the first 2048-byte chunk of a.bin; disk 2
    // ends 100 bytes into a chunk of b.bin; disk 3 holds the rest.
    putPieces(archive, {dataA + 2048, dataB + 2048 + 100});
    changer.queue = {1, 2, 3};
    EXPECT_EQ(runExtraction(), 0) << boxText(0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_EQ(changer.shown, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(readHostFile(out + "/a.bin"), pattern(5000, 1));
    EXPECT_EQ(readHostFile(out + "/b.bin"), pattern(9000, 2));
    EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("last"));
}

// The encryption header is entry data: a disk may end inside it, and the
// rest is read from the start of the next disk; the keys run on from the
// header into the chunks. A header cut short on the last disk is read error 14.
TEST_F(Spanned, EncryptionHeaderRunsOnOntoTheNextDisk) {
    static char password[] = "span pass";
    std::vector<uint8_t> archive = buildZip({encryptedEntry("a.bin", pattern(3000, 4), password), stored("b.txt", bytesOf("b"))});
    size_t header = 30 + 5;
    for (size_t inHeader : {size_t(0), size_t(5), size_t(11)}) {
        hostPlatform.boxes.clear();
        changer.shown.clear();
        fs::remove_all(out);
        putPieces(archive, {header + inHeader});
        changer.queue = {1, 2};
        Session.password = password;
        EXPECT_EQ(runExtraction(), 0) << inHeader << ": " << boxText(0);
        EXPECT_EQ(readHostFile(out + "/a.bin"), pattern(3000, 4)) << inHeader;
        EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("b")) << inHeader;
    }
    hostPlatform.boxes.clear();
    fs::remove_all(out);
    changer.putPiece(1, "SETUP.ZIP", std::vector<uint8_t>(archive.begin(), archive.begin() + long(header + 5)));
    changer.putPiece(2, "SETUP.ZIP", std::vector<uint8_t>(archive.begin() + long(header + 5), archive.begin() + long(header + 9)));
    changer.queue = {1, 2};
    EXPECT_EQ(runExtraction(), 2);
    EXPECT_EQ(boxText(0), "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <14>");
    EXPECT_FALSE(fs::exists(out + "/a.bin"));
    Session.password = nullptr;
}

// A declined entry, and a folder entry with an empty compressed stream, are
// stepped over; their data runs on onto the next disk, and the walk goes on
// at the record after it there, not inside it.
TEST_F(Spanned, SteppedOverDataRunsOnToTheNextDisk) {
    std::vector<ZipEntry> entries = {stored("a.bin", pattern(5000, 3)), stored("b.txt", bytesOf("bee")),
                                     stored("d/", {}), stored("c.txt", bytesOf("sea"))};
    entries[2].data = std::vector<uint8_t>{0x03, 0x00}; // an empty deflate stream behind a folder entry
    std::vector<uint8_t> archive = buildZip(entries);
    size_t dataA = 30 + 5, folderData = dataA + 5000 + 30 + 5 + 3 + 30 + 2;
    // Disk 2 begins 1999 bytes before b.txt: no multiple of the 4 bytes in
    // which stray bytes are passed over, so a walk that went on inside the
    // data would never meet b.txt's signature.
    putPieces(archive, {dataA + 3001, folderData + 1});
    fs::create_directories(out);
    writeHostFile(out + "/a.bin", bytesOf("keep"));
    hostPlatform.answers = {IDNO};
    changer.queue = {1, 2, 3};
    EXPECT_EQ(runExtraction(), 0) << boxText(1);
    EXPECT_EQ(hostPlatform.boxes.size(), 1u) << boxText(1);
    EXPECT_EQ(changer.shown, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(readHostFile(out + "/a.bin"), bytesOf("keep"));
    EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("bee"));
    EXPECT_TRUE(fs::is_directory(out + "/d"));
    EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("sea"));
}

TEST_F(Spanned, RecordsThatDoNotFitAreReadAfreshFromTheNextDisk) {
    // The first disk ends with 2 bytes of a signature and the second with 10
    // bytes of a local header after its signature; the writer of the set put
    // the signature, and the header's 26 bytes, whole at the start of the next disk.
    std::vector<uint8_t> first = buildZip({stored("one.txt", bytesOf("1"))}, {false, false, {}});
    std::vector<uint8_t> second = buildZip({stored("two.txt", bytesOf("22"))}, {false, false, {}});
    std::vector<uint8_t> rest = buildZip({stored("three.txt", bytesOf("333"))});
    std::vector<uint8_t> disk1 = first;
    disk1.insert(disk1.end(), second.begin(), second.begin() + 2);
    std::vector<uint8_t> disk2 = second;
    disk2.insert(disk2.end(), rest.begin(), rest.begin() + 14);
    changer.putPiece(1, "SETUP.ZIP", disk1);
    changer.putPiece(2, "SETUP.ZIP", disk2);
    changer.putPiece(3, "SETUP.ZIP", std::vector<uint8_t>(rest.begin() + 4, rest.end()));
    changer.queue = {1, 2, 3};
    EXPECT_EQ(runExtraction(), 0) << boxText(0);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
}

TEST_F(Spanned, ShortRecordsOnTheNextDiskAreReadErrors) {
    struct Case {
        size_t keepOnDisk2;
        int32_t code;
    };
    std::vector<uint8_t> archive = buildZip({stored("one.txt", bytesOf("1")), stored("two.txt", bytesOf("2"))});
    size_t second = 30 + 7 + 1;
    Session.overwriteAll = true;
    // 3: a local header that the next disk does not hold whole either;
    // 8: the same for a signature.
    for (const Case& c : {Case{4 + 20, 3}, Case{2, 8}}) {
        hostPlatform.boxes.clear();
        changer.shown.clear();
        changer.putPiece(1, "SETUP.ZIP", std::vector<uint8_t>(archive.begin(), archive.begin() + long(second + 4 + 5)));
        changer.putPiece(2, "SETUP.ZIP", std::vector<uint8_t>(archive.begin() + long(second),
                                                              archive.begin() + long(second + c.keepOnDisk2)));
        if (c.code == 8) // disk 1 ends inside the second signature instead
            changer.putPiece(1, "SETUP.ZIP", std::vector<uint8_t>(archive.begin(), archive.begin() + long(second + 2)));
        changer.queue = {1, 2};
        EXPECT_EQ(runExtraction(), 2);
        EXPECT_EQ(boxText(0), "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <" +
                                  std::to_string(c.code) + ">");
        EXPECT_EQ(changer.shown, (std::vector<int>{1, 2}));
    }
}

TEST_F(Spanned, SplitMarkerAndStrayBytesArePassedOverAndTheCentralDirectoryIsNotRead) {
    ZipOptions options;
    options.prefix = {0x50, 0x4B, 0x07, 0x08, 'j', 'u', 'n', 'k'};
    std::vector<uint8_t> archive = buildZip({stored("a.txt", bytesOf("a"))}, options);
    // Everything after the first central header is cut away: the walk stops there.
    size_t central = 8 + 30 + 5 + 1;
    archive.resize(central + 4);
    changer.putPiece(1, "SETUP.ZIP", archive);
    changer.queue = {1};
    EXPECT_EQ(runExtraction(), 0) << boxText(0);
    EXPECT_EQ(readHostFile(out + "/a.txt"), bytesOf("a"));
}

// Without the directory a streamed entry's data has no known length: a
// Deflate stream is decoded to its end (a disk may end anywhere in it or in
// its descriptor) and its descriptor, with or without signature, gives the
// CRC; a folder's stream and a declined file's are decoded and dropped.
TEST_F(Spanned, StreamedDeflatedEntriesAreDecodedToTheEndOfTheirStream) {
    for (bool signature : {true, false}) {
        fs::remove_all(out);
        hostPlatform.boxes.clear();
        Session.filesDone = 0;
        ZipEntry folder = streamedEntry(deflated("META-INF/", {}), signature);
        folder.data = std::vector<uint8_t>{0x03, 0x00};
        std::vector<ZipEntry> entries = {folder, streamedEntry(deflated("b.bin", pattern(9000, 2)), signature),
                                         streamedEntry(deflated("kept.txt", bytesOf("new")), signature),
                                         stored("c.txt", bytesOf("last"))};
        std::vector<uint8_t> archive = buildZip(entries);
        size_t dataB = 30 + 9 + 2 + (signature ? 16 : 12) + 30 + 5;
        size_t descriptorB = dataB + zlibDeflate(pattern(9000, 2)).size();
        // Disk 1 ends inside b.bin's stream, disk 2 inside its descriptor.
        putPieces(archive, {dataB + 1000, descriptorB + 6});
        fs::create_directories(out);
        writeHostFile(out + "/kept.txt", bytesOf("old"));
        hostPlatform.answers = {IDNO};
        changer.queue = {1, 2, 3};
        EXPECT_EQ(runExtraction(), 0) << boxText(0) << boxText(1);
        EXPECT_TRUE(fs::is_directory(out + "/META-INF"));
        EXPECT_EQ(readHostFile(out + "/b.bin"), pattern(9000, 2));
        EXPECT_EQ(readHostFile(out + "/kept.txt"), bytesOf("old"));
        EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("last"));
        EXPECT_EQ(Session.filesDone, 2u);
    }
}

// A damaged streamed entry shows as a bad CRC against its descriptor's.
TEST_F(Spanned, StreamedEntryIsCheckedAgainstItsDescriptor) {
    ZipEntry e = streamedEntry(deflated("b.bin", pattern(3000, 2)));
    e.trailer[4] ^= 0xFF;
    putPieces(buildZip({e}), {});
    changer.queue = {1};
    EXPECT_EQ(runExtraction(), 2);
    EXPECT_EQ(boxText(0).rfind("ZIP damaged: file C:\\out\\b.bin: Bad CRC ", 0), 0u) << boxText(0);
}

// Stored data does not mark its end: a streamed stored file is refused before
// anything of it is made; a stored folder has no data to find the end of.
TEST_F(Spanned, StreamedStoredFileIsRefused) {
    putPieces(buildZip({streamedEntry(stored("dir/", {})), streamedEntry(stored("a/s.txt", bytesOf("stored")))}), {});
    changer.queue = {1};
    EXPECT_EQ(runExtraction(), 2);
    EXPECT_EQ(boxText(0), "The end of a/s.txt cannot be found: it is stored without its size in a spanned Zip file.  "
                          "Unzip operation cancelled.");
    EXPECT_TRUE(fs::is_directory(out + "/dir"));
    EXPECT_FALSE(fs::exists(out + "/a"));
}

// A set made by Info-ZIP zip -s, its pieces renamed after the program as a
// builder would, extracted from the disks and compared with the files zipped.
TEST_F(Spanned, InfoZipSplitArchiveFromThreeDisks) {
    for (bool exePieces : {false, true}) {
        SCOPED_TRACE(exePieces ? ".EXE pieces" : ".ZIP pieces");
        fs::remove_all(out);
        std::string src = root / "src";
        fs::create_directories(src + "/sub");
        std::map<std::string, std::vector<uint8_t>> files = {
            {"random.bin", pattern(90000, 5)}, {"sub/text.txt", bytesOf(std::string(60000, 'x') + "end")},
            {"sub/small.txt", bytesOf("small")}};
        for (const auto& [name, bytes] : files) writeHostFile(src + "/" + name, bytes);
        std::string command = "cd " + src + " && rm -f ../split.* && zip -q -r -s 64k ../split.zip .";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<uint8_t> stub = exePieces ? pattern(1000, 9) : std::vector<uint8_t>{};
        std::vector<uint8_t> piece1 = readHostFile(root / "split.z01");
        piece1.insert(piece1.begin(), stub.begin(), stub.end());
        std::string name = exePieces ? "SETUP.EXE" : "SETUP.ZIP";
        changer.putPiece(1, name, piece1);
        changer.putPiece(2, name, readHostFile(root / "split.z02"));
        changer.putPiece(3, name, readHostFile(root / "split.zip"));
        Settings.spanPieceIsExe = exePieces;
        SfxConfig.archiveOffset = uint32_t(stub.size());
        changer.queue = {1, 2, 3};
        EXPECT_EQ(runExtraction(), 0) << boxText(0);
        for (const auto& [file, bytes] : files) EXPECT_EQ(readHostFile(out + "/" + file), bytes) << file;
        platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
    }
}

} // namespace
