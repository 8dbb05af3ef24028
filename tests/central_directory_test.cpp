// The central directory as the run reads it (extract/central_directory): the
// end record it starts from, the headers that must fill the directory
// exactly, the order it takes the entries in (where their local headers
// stand, whatever order the directory lists them in), what it takes from the
// directory rather than from the local header, and the check of a single
// file's local entries from end to end. Each case reads the directory
// directly, with the run's records; what the whole run then makes of such
// archives is in hostile_archives_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extract/archive_input.h"
#include "extract/central_directory.h"
#include "extract/entry.h"
#include "format/sfx_config.h"
#include "format/zip_records.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"

namespace {

// Where the headers of a hand-made archive's directory stand: from the end
// record at the file's end (no comment).
struct DirectoryLayout {
    size_t end;
    size_t central;
    std::vector<size_t> headers; // offset of each header, in the directory's order
    std::vector<size_t> lengths;
};

DirectoryLayout layoutOf(const std::vector<uint8_t>& b) {
    DirectoryLayout l;
    l.end = b.size() - ZIP_END_RECORD_SIZE;
    l.central = getU32(b, l.end + ZIP_END_DIRECTORY_OFFSET);
    size_t at = l.central;
    for (uint32_t i = 0; i < getU16(b, l.end + ZIP_END_ENTRIES); ++i) {
        size_t length = ZIP_CENTRAL_HEADER_SIZE + getU16(b, at + ZIP_CENTRAL_NAME_LENGTH) +
                        getU16(b, at + ZIP_CENTRAL_EXTRA_LENGTH) +
                        getU16(b, at + ZIP_CENTRAL_COMMENT_LENGTH);
        l.headers.push_back(at);
        l.lengths.push_back(length);
        at += length;
    }
    return l;
}

// The archive with its directory's headers rewritten in another order
// (order[k]: which of the original headers comes k-th).
std::vector<uint8_t> withHeadersInOrder(const std::vector<uint8_t>& b,
                                        const std::vector<size_t>& order) {
    DirectoryLayout l = layoutOf(b);
    std::vector<uint8_t> out(b.begin(), b.begin() + long(l.central));
    for (size_t k : order)
        out.insert(out.end(), b.begin() + long(l.headers[k]),
                   b.begin() + long(l.headers[k] + l.lengths[k]));
    out.insert(out.end(), b.begin() + long(l.end), b.end());
    return out;
}

std::string damaged() {
    return catalogue(CATALOG_DAMAGED);
}
std::string named(uint32_t index, const std::string& name) {
    std::string text = catalogue(index);
    return text.replace(text.find("%s"), 2, name);
}

class CentralDirectoryTest : public ::testing::Test {
  protected:
    TempFolder root;
    std::string archive = root / "archive.zip";
    ArchiveInputRecord input{};
    CentralDirectoryRecord directory{};
    Entry entry{};

    void TearDown() override { close(); }
    // Frees the directory and closes the archive, for the next case.
    void close() {
        releaseCentralDirectory(directory);
        if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
        Session.archiveFile = NO_FILE;
        hostPlatform.boxes.clear();
    }
    // Opens bytes as the program's archive; archiveOffset: where it begins.
    void open(const std::vector<uint8_t>& bytes, uint32_t archiveOffset = 0) {
        writeHostFile(archive, bytes);
        prepareExtraction(root.path(), "out", archive);
        SfxConfig.archiveOffset = archiveOffset;
        prepareArchiveInput(input, Settings);
    }
    // Reads the directory and, with local, checks the local entries: 0, or
    // the abort code (the box tells why).
    int32_t read(const std::vector<uint8_t>& bytes, bool local = true) {
        open(bytes);
        return runGuarded([&] {
            readCentralDirectory(directory, input, entry);
            if (local) checkLocalEntries(directory, entry);
        });
    }
    std::string box() const {
        return hostPlatform.boxes.empty() ? "" : hostPlatform.boxes.at(0).text;
    }
    // The stored names as the run meets the entries.
    std::vector<std::string> walk() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < directory.entries; ++i) {
            if (runGuarded([&] { readListedEntry(directory, i, entry); }) != 0)
                return {"stopped: " + box()};
            names.push_back(entry.storedName);
        }
        return names;
    }
};

// ---- The order of the entries -----------------------------------------------------

// The entries are unpacked in the order they stand in the file, however the
// writer ordered the directory: each is read where its header says, forward.
TEST_F(CentralDirectoryTest, EntriesAreTakenInTheOrderTheyStandInTheFile) {
    const std::vector<uint8_t> plain =
        buildZip({stored("a.txt", bytesOf("a")), stored("b.txt", bytesOf("bb")),
                  stored("c.txt", bytesOf("ccc")), stored("d.txt", bytesOf("dddd"))});
    for (const std::vector<size_t>& order :
         std::vector<std::vector<size_t>>{{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(order));
        ASSERT_EQ(read(withHeadersInOrder(plain, order)), 0) << box();
        EXPECT_EQ(walk(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
        close();
    }
}

// ---- The directory's authority ------------------------------------------------------

// A streamed entry's local header holds zeros for its CRC and sizes: the
// entry takes the directory's, and its data is read for the directory's
// compressed size.
TEST_F(CentralDirectoryTest, TheDirectoryGivesTheCrcAndSizes) {
    const std::vector<uint8_t> content =
        bytesOf("streamed content, streamed content, streamed content");
    ZipEntry e = streamedEntry(deflated("s.txt", content));
    std::vector<uint8_t> bytes = buildZip({stored("first.txt", bytesOf("1")), e});
    DirectoryLayout l = layoutOf(bytes);
    size_t header = l.headers[1];
    ASSERT_EQ(read(bytes), 0) << box();
    ASSERT_EQ(runGuarded([&] { readListedEntry(directory, 1, entry); }), 0) << box();
    EXPECT_STREQ(entry.storedName, "s.txt");
    EXPECT_TRUE(entry.hasDataDescriptor);
    EXPECT_FALSE(entry.encrypted);
    EXPECT_EQ(entry.header.crc32, getU32(bytes, header + ZIP_CENTRAL_CRC));
    EXPECT_EQ(entry.header.crc32, crcOf(content));
    EXPECT_EQ(entry.header.compressedSize, getU32(bytes, header + ZIP_CENTRAL_COMPRESSED));
    EXPECT_EQ(entry.header.uncompressedSize, uint32_t(content.size()));
    EXPECT_EQ(entry.centralHeader, directory.order[1]);
    EXPECT_EQ(input.remaining, entry.header.compressedSize);
    // The file stands at the entry's data, after its name (no extra field).
    size_t local = getU32(bytes, header + ZIP_CENTRAL_LOCAL_OFFSET);
    EXPECT_EQ(platformSeek(Session.archiveFile, 0, SEEK_FROM_CURRENT),
              int32_t(local + ZIP_LOCAL_HEADER_SIZE + 5));
}

// ---- Overlaps, gaps and what lies between entries -------------------------------------

struct GapCase {
    const char* what;
    std::function<std::vector<uint8_t>()> archive;
    std::function<std::string()> box; // "" when the check passes
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.what;
}

class LocalEntries : public CentralDirectoryTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(LocalEntries, FollowOneAnotherAsTheDirectorySays) {
    const GapCase& c = GetParam();
    int32_t code = read(c.archive());
    std::string expected = c.box();
    EXPECT_EQ(box(), expected);
    EXPECT_EQ(code, expected.empty() ? 0 : 2);
}

// A streamed entry of a given descriptor length, then another entry.
std::vector<uint8_t> withDescriptorOf(size_t length) {
    ZipEntry e = streamedEntry(stored("s.bin", bytesOf("streamed")));
    e.trailer.resize(length, 0);
    return buildZip({e, stored("after.txt", bytesOf("after"))});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalEntries,
    ::testing::Values(
        // A data descriptor is 12 to 24 bytes, a multiple of four: CRC and
        // two sizes of 4 or 8 bytes, with or without its signature.
        GapCase{"descriptor_of_12", [] { return withDescriptorOf(12); },
                [] { return std::string(); }},
        GapCase{"descriptor_of_16", [] { return withDescriptorOf(16); },
                [] { return std::string(); }},
        GapCase{"descriptor_of_20", [] { return withDescriptorOf(20); },
                [] { return std::string(); }},
        GapCase{"descriptor_of_24", [] { return withDescriptorOf(24); },
                [] { return std::string(); }},
        // Shorter: the next entry begins inside what a descriptor takes.
        GapCase{"descriptor_of_8", [] { return withDescriptorOf(8); }, damaged},
        // Longer, or not a multiple of four: bytes no header accounts for.
        GapCase{"descriptor_of_28", [] { return withDescriptorOf(28); },
                [] { return catalogue(CATALOG_INVALID_HEADER); }},
        GapCase{"descriptor_of_14", [] { return withDescriptorOf(14); }, damaged},
        GapCase{"descriptor_of_18", [] { return withDescriptorOf(18); },
                [] { return catalogue(CATALOG_INVALID_HEADER); }},
        // Without bit 3 nothing may stand between an entry's data and the next.
        GapCase{"a_byte_between_entries",
                [] {
                    ZipEntry e = stored("a.txt", bytesOf("a"));
                    e.trailer = {0};
                    return buildZip({e, stored("b.txt", bytesOf("b"))});
                },
                [] { return catalogue(CATALOG_INVALID_HEADER); }},
        GapCase{"a_local_record_the_directory_leaves_out",
                [] {
                    ZipEntry hidden = stored("hidden.txt", bytesOf("h"));
                    hidden.listed = false;
                    return buildZip(
                        {stored("a.txt", bytesOf("a")), hidden, stored("b.txt", bytesOf("b"))});
                },
                [] { return named(CATALOG_ENTRY_NOT_LISTED, "hidden.txt"); }},
        // An entry that begins inside the one before it.
        GapCase{"an_entry_inside_the_one_before",
                [] {
                    ZipEntry second = stored("b.txt", bytesOf("b"));
                    second.offsetShift = -2;
                    return buildZip({stored("a.txt", bytesOf("aaaa")), second});
                },
                damaged},
        // Two directory headers naming one local header.
        GapCase{"two_headers_on_one_local_header",
                [] {
                    std::vector<uint8_t> b = buildZip({stored("a.txt", bytesOf("a"))});
                    DirectoryLayout l = layoutOf(b);
                    std::vector<uint8_t> header(b.begin() + long(l.headers[0]),
                                                b.begin() + long(l.end));
                    b.insert(b.begin() + long(l.end), header.begin(), header.end());
                    size_t end = b.size() - ZIP_END_RECORD_SIZE;
                    putU16(b, end + ZIP_END_ENTRIES_HERE, 2);
                    putU16(b, end + ZIP_END_ENTRIES, 2);
                    putU32(b, end + ZIP_END_DIRECTORY_SIZE, uint32_t(2 * header.size()));
                    return b;
                },
                damaged}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- Sizes and offsets in the headers ----------------------------------------------------

// In a single file an entry and its data lie between the archive's start and
// the directory; one that does not is refused by name before anything is read.
TEST_F(CentralDirectoryTest, EntriesOutsideTheArchiveAreNotFound) {
    struct Case {
        const char* what;
        size_t field; // in the header
        uint32_t value;
    };
    const std::vector<uint8_t> plain =
        buildZip({stored("a.txt", bytesOf("abc")), stored("b.txt", bytesOf("de"))});
    DirectoryLayout l = layoutOf(plain);
    for (const Case& c :
         {Case{"local header at the directory", ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(l.central)},
          Case{"local header beyond the directory", ZIP_CENTRAL_LOCAL_OFFSET,
               uint32_t(l.central + 100)},
          Case{"data running into the directory", ZIP_CENTRAL_COMPRESSED, uint32_t(l.central)}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = plain;
        putU32(b, l.headers[1] + c.field, c.value);
        EXPECT_EQ(read(b, false), 2);
        EXPECT_EQ(box(), named(CATALOG_ENTRY_NOT_FOUND, "b.txt"));
        close();
    }
    // An archive after a stub: a local header inside the stub is not the archive's.
    ZipOptions options;
    options.prefix = std::vector<uint8_t>(100, 0x90);
    std::vector<uint8_t> b = buildZip({stored("a.txt", bytesOf("abc"))}, options);
    putU32(b, layoutOf(b).headers[0] + ZIP_CENTRAL_LOCAL_OFFSET, 50);
    open(b, 100);
    EXPECT_EQ(runGuarded([&] { readCentralDirectory(directory, input, entry); }), 2);
    EXPECT_EQ(box(), named(CATALOG_ENTRY_NOT_FOUND, "a.txt"));
}

// ---- The end record and the directory's extent ----------------------------------------

struct EndCase {
    const char* what;
    // Changes the reference archive, given the layout of its directory.
    std::function<void(std::vector<uint8_t>&, const DirectoryLayout&)> change;
    std::string box; // "" when the directory is read
    uint32_t entries = 0;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.what;
}

class EndRecord : public CentralDirectoryTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndRecord, DecidesWhereTheDirectoryStandsAndHowLongItIs) {
    const EndCase& c = GetParam();
    std::vector<uint8_t> b =
        buildZip({stored("a.txt", bytesOf("abc")), stored("b.txt", bytesOf("de"))});
    c.change(b, layoutOf(b));
    int32_t code = read(b, false);
    std::string expected = c.box == "DAMAGED" ? damaged() : c.box;
    EXPECT_EQ(box(), expected);
    EXPECT_EQ(code, expected.empty() ? 0 : 2);
    if (expected.empty()) {
        EXPECT_EQ(directory.entries, c.entries);
    }
}

const std::string ZIP64_PROGRAM = "C:\\setup.exe uses Zip64 extensions.  Tolvar Self-Extractor "
                                  "reads only 32-bit Zip records and cannot process "
                                  "this Zip file.";

INSTANTIATE_TEST_SUITE_P(
    Table, EndRecord,
    ::testing::Values(
        EndCase{"as_written", [](std::vector<uint8_t>&, const DirectoryLayout&) {}, "", 2},
        EndCase{"no_entries",
                [](std::vector<uint8_t>& b, const DirectoryLayout&) { b = buildZip({}); }, "", 0},
        // The headers must fill the directory exactly.
        EndCase{"bytes_left_over",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.end + ZIP_END_DIRECTORY_SIZE, uint32_t(l.end - l.central + 1));
                    putU32(b, l.end + ZIP_END_DIRECTORY_OFFSET, uint32_t(l.central - 1));
                },
                "DAMAGED"},
        EndCase{"fewer_headers_than_counted",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU16(b, l.end + ZIP_END_ENTRIES_HERE, 3);
                    putU16(b, l.end + ZIP_END_ENTRIES, 3);
                },
                "DAMAGED"},
        EndCase{"more_headers_than_counted",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU16(b, l.end + ZIP_END_ENTRIES_HERE, 1);
                    putU16(b, l.end + ZIP_END_ENTRIES, 1);
                },
                "DAMAGED"},
        // The directory ends where the end record begins.
        EndCase{"directory_shorter_than_the_gap_before_the_end_record",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.end + ZIP_END_DIRECTORY_SIZE, uint32_t(l.lengths[0]));
                    putU16(b, l.end + ZIP_END_ENTRIES_HERE, 1);
                    putU16(b, l.end + ZIP_END_ENTRIES, 1);
                },
                "DAMAGED"},
        EndCase{"directory_larger_than_the_file_before_the_end_record",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.end + ZIP_END_DIRECTORY_SIZE, uint32_t(l.end + 1));
                },
                "DAMAGED"},
        EndCase{"header_without_its_signature",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) { b[l.headers[1] + 2] = 0; },
                "DAMAGED"},
        EndCase{"header_cut_by_the_end_record",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    // An extra field the directory has no room for.
                    putU16(b, l.headers[1] + ZIP_CENTRAL_EXTRA_LENGTH, 40);
                },
                "DAMAGED"},
        // Zip64 marks in the end record name the program, not an entry.
        EndCase{"zip64_entry_count",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU16(b, l.end + ZIP_END_ENTRIES, 0xFFFF);
                },
                ZIP64_PROGRAM},
        EndCase{"zip64_directory_size",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.end + ZIP_END_DIRECTORY_SIZE, 0xFFFFFFFF);
                },
                ZIP64_PROGRAM},
        EndCase{"zip64_directory_offset",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.end + ZIP_END_DIRECTORY_OFFSET, 0xFFFFFFFF);
                },
                ZIP64_PROGRAM},
        // In a header, they name the entry.
        EndCase{"zip64_local_offset_in_a_header",
                [](std::vector<uint8_t>& b, const DirectoryLayout& l) {
                    putU32(b, l.headers[1] + ZIP_CENTRAL_LOCAL_OFFSET, 0xFFFFFFFF);
                },
                "b.txt uses Zip64 extensions.  Tolvar Self-Extractor reads only 32-bit Zip records "
                "and cannot "
                "process this Zip file."}),
    [](const auto& param) { return std::string(param.param.what); });

// The archive's own offset bounds the directory: one that begins before the
// archive is damage, as is an archive said to begin beyond the file.
TEST_F(CentralDirectoryTest, TheDirectoryLiesInsideTheArchive) {
    ZipOptions options;
    options.prefix = std::vector<uint8_t>(64, 0x90);
    std::vector<uint8_t> b = buildZip({stored("a.txt", bytesOf("abc"))}, options);
    open(b, 64);
    ASSERT_EQ(runGuarded([&] { readCentralDirectory(directory, input, entry); }), 0) << box();
    EXPECT_EQ(directory.entries, 1u);
    EXPECT_EQ(directory.offset, uint32_t(layoutOf(b).central));
    close();

    putU32(b, layoutOf(b).end + ZIP_END_DIRECTORY_OFFSET, 32);
    open(b, 64);
    EXPECT_EQ(runGuarded([&] { readCentralDirectory(directory, input, entry); }), 2);
    EXPECT_EQ(box(), damaged());
    close();

    open(buildZip({stored("a.txt", bytesOf("abc"))}), 0x80000000u);
    EXPECT_EQ(runGuarded([&] { readCentralDirectory(directory, input, entry); }), 2);
    EXPECT_EQ(box(), damaged());
}

} // namespace
