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
#include "format/zip_records.h"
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
        RunFolder = "C:\\out";
        Settings.spanned = true;
        SfxConfig.archiveOffset = 0;
    }
    void TearDown() override {
        if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
    }
    // Cuts an archive (offsets counted from its first byte) into pieces at the
    // given offsets, one piece per disk, as a split archive: each directory
    // header names the disk of its local header and the offset within that
    // disk's piece, the end record names its own disk and where the directory
    // begins. SfxConfig.lastDisk becomes the number of the last disk.
    void putPieces(std::vector<uint8_t> archive, const std::vector<size_t>& cuts,
                   const std::string& name = "SETUP.ZIP") {
        std::vector<size_t> starts = {0};
        starts.insert(starts.end(), cuts.begin(), cuts.end());
        auto place = [&](size_t at) {
            uint32_t disk = 0;
            while (disk + 1 < starts.size() && starts[disk + 1] <= at) ++disk;
            return std::make_pair(disk, uint32_t(at - starts[disk]));
        };
        size_t end = archive.size() - ZIP_END_RECORD_SIZE;
        uint32_t count = getU16(archive, end + ZIP_END_ENTRIES);
        size_t central = getU32(archive, end + ZIP_END_DIRECTORY_OFFSET);
        for (uint32_t i = 0, at = uint32_t(central); i < count; ++i) {
            auto [disk, offset] = place(getU32(archive, at + ZIP_CENTRAL_LOCAL_OFFSET));
            putU16(archive, at + ZIP_CENTRAL_DISK, disk);
            putU32(archive, at + ZIP_CENTRAL_LOCAL_OFFSET, offset);
            at += centralHeaderLength(archive, at);
        }
        auto [centralDisk, centralOffset] = place(central);
        putU16(archive, end + ZIP_END_THIS_DISK, uint32_t(starts.size() - 1));
        putU16(archive, end + ZIP_END_DIRECTORY_DISK, centralDisk);
        putU32(archive, end + ZIP_END_DIRECTORY_OFFSET, centralOffset);
        for (size_t disk = 0; disk < starts.size(); ++disk) {
            size_t stop = disk + 1 < starts.size() ? starts[disk + 1] : archive.size();
            changer.putPiece(int(disk + 1), name,
                             std::vector<uint8_t>(archive.begin() + long(starts[disk]), archive.begin() + long(stop)));
        }
        SfxConfig.lastDisk = uint16_t(starts.size());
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

// The set's last disk holds its end record and directory: it is asked for
// first, then the disks in turn from the one the first entry is on.
TEST_F(Spanned, ChunkAtTheEndOfAPieceContinuesOnTheNextDisk) {
    std::vector<ZipEntry> entries = {stored("a.bin", pattern(5000, 1)), deflated("b.bin", pattern(9000, 2)),
                                     stored("c.txt", bytesOf("last"))};
    std::vector<uint8_t> archive = buildZip(entries);
    size_t dataA = 30 + 5;
    size_t dataB = dataA + 5000 + 30 + 5;
    // Disk 1 ends exactly after the first 2048-byte chunk of a.bin; disk 2
    // ends 100 bytes into a chunk of b.bin; disk 3 holds the rest.
    putPieces(archive, {dataA + 2048, dataB + 2048 + 100});
    changer.queue = {3, 1, 2, 3};
    EXPECT_EQ(runFromSession(), 0) << boxText(0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_EQ(changer.shown, (std::vector<int>{3, 1, 2, 3}));
    EXPECT_EQ(readHostFile(out + "/a.bin"), pattern(5000, 1));
    EXPECT_EQ(readHostFile(out + "/b.bin"), pattern(9000, 2));
    EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("last"));
}

// With disk 1 in the drive the program asks for the last disk by its number,
// then for disk 1 again.
TEST_F(Spanned, TheLastDiskIsAskedForFirst) {
    putPieces(buildZip({stored("a.txt", bytesOf("a")), stored("b.txt", bytesOf("b"))}), {30 + 5 + 1});
    changer.queue = {1, 2, 2, 1, 2};
    EXPECT_EQ(runFromSession(), 0) << boxText(0);
    ASSERT_EQ(hostPlatform.boxes.size(), 2u);
    EXPECT_EQ(boxText(0), "Please insert disk 2 in drive A:.");
    EXPECT_EQ(boxText(1), "Please insert disk 1 in drive A:.");
    EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("b"));
}

// The encryption header is entry data: a disk may end inside it, and the
// rest is read from the start of the next disk; the keys run on from the
// header into the chunks. A disk that holds none of the rest is read error 14.
TEST_F(Spanned, EncryptionHeaderRunsOnOntoTheNextDisk) {
    static char password[] = "span pass";
    std::vector<uint8_t> archive = buildZip({encryptedEntry("a.bin", pattern(3000, 4), password), stored("b.txt", bytesOf("b"))});
    size_t header = 30 + 5;
    for (size_t inHeader : {size_t(0), size_t(5), size_t(11)}) {
        hostPlatform.boxes.clear();
        changer.shown.clear();
        fs::remove_all(out);
        putPieces(archive, {header + inHeader});
        changer.queue = {2, 1, 2};
        Session.password = password;
        EXPECT_EQ(runFromSession(), 0) << inHeader << ": " << boxText(0);
        EXPECT_EQ(readHostFile(out + "/a.bin"), pattern(3000, 4)) << inHeader;
        EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("b")) << inHeader;
    }
    hostPlatform.boxes.clear();
    fs::remove_all(out);
    putPieces(archive, {header + 5, header + 5});
    changer.queue = {3, 1, 2};
    EXPECT_EQ(runFromSession(), 2);
    EXPECT_EQ(boxText(0), "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <14>");
    EXPECT_FALSE(fs::exists(out + "/a.bin"));
    Session.password = nullptr;
}

// The data of a declined entry is not read, and a folder entry's never is:
// the next entry is read where the directory says it begins, and a disk that
// holds nothing but such data is not asked for.
TEST_F(Spanned, DataThatIsNotWrittenIsNotReadAndItsDisksAreNotAskedFor) {
    std::vector<ZipEntry> entries = {stored("a.bin", pattern(5000, 3)), stored("b.txt", bytesOf("bee")),
                                     stored("d/", {}), stored("c.txt", bytesOf("sea"))};
    entries[2].data = std::vector<uint8_t>{0x03, 0x00}; // an empty deflate stream behind a folder entry
    std::vector<uint8_t> archive = buildZip(entries);
    size_t dataA = 30 + 5, folderData = dataA + 5000 + 30 + 5 + 3 + 30 + 2;
    // a.bin's data runs over disks 1, 2 and 3; b.txt begins on disk 3.
    putPieces(archive, {dataA + 1000, dataA + 3000, folderData + 1});
    fs::create_directories(out);
    writeHostFile(out + "/a.bin", bytesOf("keep"));
    hostPlatform.answers = {IDNO};
    changer.queue = {4, 1, 3, 4};
    EXPECT_EQ(runFromSession(), 0) << boxText(1);
    EXPECT_EQ(hostPlatform.boxes.size(), 1u) << boxText(1);
    EXPECT_EQ(changer.shown, (std::vector<int>{4, 1, 3, 4}));
    EXPECT_EQ(readHostFile(out + "/a.bin"), bytesOf("keep"));
    EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("bee"));
    EXPECT_TRUE(fs::is_directory(out + "/d"));
    EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("sea"));
}

// Entries written without their sizes before the data take them from the
// directory, stored ones too, whatever disk their data and descriptors end on.
TEST_F(Spanned, StreamedEntriesTakeTheirSizesFromTheDirectory) {
    for (bool signature : {true, false}) {
        fs::remove_all(out);
        hostPlatform.boxes.clear();
        changer.shown.clear();
        LastProgress.filesDone = 0;
        ZipEntry folder = streamedEntry(deflated("META-INF/", {}), signature);
        folder.data = std::vector<uint8_t>{0x03, 0x00};
        std::vector<ZipEntry> entries = {folder, streamedEntry(deflated("b.bin", pattern(9000, 2)), signature),
                                         streamedEntry(stored("s.txt", bytesOf("stored")), signature),
                                         stored("c.txt", bytesOf("last"))};
        std::vector<uint8_t> archive = buildZip(entries);
        size_t dataB = 30 + 9 + 2 + (signature ? 16 : 12) + 30 + 5;
        size_t descriptorB = dataB + zlibDeflate(pattern(9000, 2)).size();
        // Disk 1 ends inside b.bin's stream, disk 2 inside its descriptor.
        putPieces(archive, {dataB + 1000, descriptorB + 6});
        changer.queue = {3, 1, 2, 3};
        EXPECT_EQ(runFromSession(), 0) << boxText(0);
        EXPECT_TRUE(fs::is_directory(out + "/META-INF"));
        EXPECT_EQ(readHostFile(out + "/b.bin"), pattern(9000, 2));
        EXPECT_EQ(readHostFile(out + "/s.txt"), bytesOf("stored"));
        EXPECT_EQ(readHostFile(out + "/c.txt"), bytesOf("last"));
        EXPECT_EQ(LastProgress.filesDone, 3u);
    }
}

// The directory is read where the end record places it, also when it begins
// on an earlier disk than the record: the disks are asked for in turn.
TEST_F(Spanned, DirectoryRunningOverTwoDisks) {
    std::vector<uint8_t> archive = buildZip({stored("a.txt", bytesOf("a")), stored("b.txt", bytesOf("b"))});
    size_t central = 2 * (30 + 5 + 1);
    putPieces(archive, {30 + 5 + 1, central + 50});
    changer.queue = {3, 2, 3, 1, 2};
    EXPECT_EQ(runFromSession(), 0) << boxText(0);
    EXPECT_EQ(changer.shown, (std::vector<int>{3, 2, 3, 1, 2}));
    EXPECT_EQ(readHostFile(out + "/a.txt"), bytesOf("a"));
    EXPECT_EQ(readHostFile(out + "/b.txt"), bytesOf("b"));
}

// What the directory lists is what is unpacked: bytes between entries are
// never read, and an entry that does not match its header, or that begins
// inside the one before it, stops the run as the run comes to it.
TEST_F(Spanned, EachEntryIsCheckedAgainstTheDirectoryAsItComes) {
    ZipEntry hidden = stored("hidden.txt", bytesOf("hidden"));
    hidden.listed = false;
    putPieces(buildZip({stored("a.txt", bytesOf("a")), hidden, stored("b.txt", bytesOf("b"))}), {30 + 5 + 1});
    changer.queue = {2, 1, 2};
    EXPECT_EQ(runFromSession(), 0) << boxText(0);
    EXPECT_TRUE(fs::exists(out + "/b.txt"));
    EXPECT_FALSE(fs::exists(out + "/hidden.txt"));

    fs::remove_all(out);
    ZipEntry changed = stored("b.txt", bytesOf("b"));
    changed.localName = "c.txt";
    putPieces(buildZip({stored("a.txt", bytesOf("a")), changed}), {30 + 5 + 1});
    changer.queue = {2, 1, 2};
    EXPECT_EQ(runFromSession(), 2);
    EXPECT_EQ(boxText(0), "Invalid ZIP header: the local header of c.txt does not match the Zip file's central "
                          "directory.  Unzip operation cancelled.");
    EXPECT_TRUE(fs::exists(out + "/a.txt"));
    EXPECT_FALSE(fs::exists(out + "/b.txt"));

    fs::remove_all(out);
    hostPlatform.boxes.clear();
    ZipEntry inside = stored("b.txt", bytesOf("b"));
    inside.offsetShift = -3; // its header names a place inside a.txt's data
    putPieces(buildZip({stored("a.txt", bytesOf("aaaa")), inside}), {});
    changer.queue = {1};
    EXPECT_EQ(runFromSession(), 2);
    EXPECT_EQ(boxText(0), catalogue(CATALOG_DAMAGED));
}

// The configuration names the last disk: a piece there without an end record
// of its disk, or no number at all, is damage.
TEST_F(Spanned, TheLastDiskMustHoldTheEndRecord) {
    putPieces(buildZip({stored("a.txt", bytesOf("a"))}), {20});
    for (uint16_t last : {uint16_t(1), uint16_t(0)}) {
        hostPlatform.boxes.clear();
        SfxConfig.lastDisk = last;
        changer.queue = {1};
        EXPECT_EQ(runFromSession(), 2) << last;
        EXPECT_EQ(boxText(0), catalogue(CATALOG_DAMAGED)) << last;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A set made by Info-ZIP zip -s, its pieces renamed after the program as a
// builder would, extracted from the disks and compared with the files zipped.
// As .EXE pieces, disk 1's piece is the program with the archive behind it:
// offsets on that disk count from the program's first byte.
TEST_F(Spanned, InfoZipSplitArchiveFromThreeDisks) {
    for (bool exePieces : {false, true}) {
        SCOPED_TRACE(exePieces ? ".EXE pieces" : ".ZIP pieces");
        fs::remove_all(out);
        std::string src = root / "src";
        fs::create_directories(src + "/sub");
        std::map<std::string, std::vector<uint8_t>> files = {
            {"random.bin", pattern(150000, 5)}, {"sub/text.txt", bytesOf(std::string(60000, 'x') + "end")},
            {"sub/small.txt", bytesOf("small")}};
        for (const auto& [name, bytes] : files) writeHostFile(src + "/" + name, bytes);
        std::string command = "cd " + src + " && rm -f ../split.* && zip -q -r -s 64k ../split.zip .";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<uint8_t> stub = exePieces ? pattern(1000, 9) : std::vector<uint8_t>{};
        std::vector<uint8_t> piece1 = readHostFile(root / "split.z01");
        piece1.insert(piece1.begin(), stub.begin(), stub.end());
        std::vector<uint8_t> last = readHostFile(root / "split.zip");
        size_t end = last.size() - ZIP_END_RECORD_SIZE;
        ASSERT_EQ(getU16(last, end + ZIP_END_THIS_DISK), 2u);
        ASSERT_EQ(getU16(last, end + ZIP_END_DIRECTORY_DISK), 2u) << "the directory is on the last disk";
        uint32_t count = getU16(last, end + ZIP_END_ENTRIES);
        for (uint32_t i = 0, at = getU32(last, end + ZIP_END_DIRECTORY_OFFSET); i < count; ++i) {
            uint32_t local = getU32(last, at + ZIP_CENTRAL_LOCAL_OFFSET);
            if (getU16(last, at + ZIP_CENTRAL_DISK) == 0)
                putU32(last, at + ZIP_CENTRAL_LOCAL_OFFSET, local + uint32_t(stub.size()));
            at += centralHeaderLength(last, at);
        }
        std::string name = exePieces ? "SETUP.EXE" : "SETUP.ZIP";
        changer.putPiece(1, name, piece1);
        changer.putPiece(2, name, readHostFile(root / "split.z02"));
        changer.putPiece(3, name, last);
        Settings.spanPieceIsExe = exePieces;
        SfxConfig.archiveOffset = uint32_t(stub.size());
        SfxConfig.lastDisk = 3;
        changer.queue = {3, 1, 2, 3};
        EXPECT_EQ(runFromSession(), 0) << boxText(0);
        for (const auto& [file, bytes] : files) EXPECT_EQ(readHostFile(out + "/" + file), bytes) << file;
        platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
    }
}

} // namespace
