// Hostile and damaged archives: one table, each case with the exact message
// the user sees, the code the run returns and every file and folder that
// exists afterwards anywhere in the scratch tree. The archive lies beside the
// drive the program writes to, so a file that escaped the Unzip-to folder, to
// the drive's root or beyond it, shows up in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extract/extraction_run.h"
#include "format/sfx_config.h"
#include "format/zip_records.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/session.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 7;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}


// The reference archive: a stored file in a folder, then a deflated file with
// an extra field and a data descriptor, the central directory and the end
// record. Its record offsets are known so that a case can cut or change it at
// any kind of record.
const std::vector<uint8_t> DATA_BIN = pattern(5000);

ZipEntry firstEntry() { return stored("first/kept.txt", bytesOf("kept")); }
ZipEntry secondEntry() {
    ZipEntry e = deflated("data.bin", DATA_BIN);
    e.flags = ZIP_FLAG_DATA_DESCRIPTOR;
    e.extra = std::vector<uint8_t>(20, 0xEE);
    std::vector<uint8_t> descriptor(ZIP_DESCRIPTOR_SIZE);
    putU32(descriptor, 0, ZIP_SIG_DESCRIPTOR);
    putU32(descriptor, ZIP_DESCRIPTOR_CRC, crcOf(DATA_BIN));
    putU32(descriptor, ZIP_DESCRIPTOR_COMPRESSED, uint32_t(zlibDeflate(DATA_BIN).size()));
    putU32(descriptor, ZIP_DESCRIPTOR_UNCOMPRESSED, uint32_t(DATA_BIN.size()));
    e.trailer = descriptor;
    return e;
}

struct Layout {
    size_t second;     // local header of data.bin
    size_t name;       // its name
    size_t extra;      // its extra field
    size_t data;       // its data
    size_t descriptor; // its data descriptor
    size_t central;    // the first central-directory header
    size_t end;        // the end record
    std::vector<uint8_t> bytes;
};

Layout reference() {
    Layout l;
    l.second = buildZip({firstEntry()}, {false, false, {}}).size();
    l.name = l.second + ZIP_LOCAL_HEADER_SIZE;
    l.extra = l.name + 8;
    l.data = l.extra + 20;
    l.descriptor = l.data + zlibDeflate(DATA_BIN).size();
    l.central = l.descriptor + ZIP_DESCRIPTOR_SIZE;
    l.end = buildZip({firstEntry(), secondEntry()}, {true, false, {}}).size();
    l.bytes = buildZip({firstEntry(), secondEntry()});
    return l;
}

std::vector<uint8_t> cut(size_t keep) {
    std::vector<uint8_t> b = reference().bytes;
    b.resize(keep);
    return b;
}

std::string unsafeText(const std::string& name) {
    return "Unsafe file name in Zip file: " + name +
           ".  Unzip operation cancelled; nothing was unzipped outside the Unzip To folder.";
}
std::string badCrcText(const std::string& path, uint32_t actual, uint32_t expected) {
    char text[200];
    snprintf(text, sizeof text,
             "ZIP damaged: file %s: Bad CRC %08x (should be %08x).  Possible cause: file transfer error.",
             path.c_str(), actual, expected);
    return text;
}
std::string badSizeText(const std::string& path) {
    return "ZIP damaged: file " + path +
           ": its data does not match its recorded size.  Possible cause: file transfer error.";
}
const std::string DAMAGED = "Zip file is damaged, truncated, or has been changed since it was created.   If you "
                            "downloaded this file, try downloading again.";
std::string notListedText(const std::string& name) {
    return "Invalid ZIP header: " + name +
           " is not in the Zip file's central directory.  Unzip operation cancelled.";
}
std::string notFoundText(const std::string& name) {
    return "Invalid ZIP header: " + name +
           " is in the Zip file's central directory but not in the Zip file.  Unzip operation cancelled.";
}
std::string mismatchText(const std::string& name) {
    return "Invalid ZIP header: the local header of " + name +
           " does not match the Zip file's central directory.  Unzip operation cancelled.";
}
std::string zip64Text(const std::string& name) {
    return name + " uses Zip64 extensions.  Tolvar Self-Extractor reads only 32-bit Zip records and cannot "
                  "process this Zip file.";
}
const std::string INVALID_HEADER = "Invalid ZIP header.  Possible cause: file transfer error.";
const std::string NAME_TOO_LONG =
    "Zip contains filenames longer than are allowed by\nWindows. Tolvar Self-Extractor cannot process this\nZip file.";

const std::string FOLDER60 = "long" + std::string(56, 'f');

// What the scratch tree holds afterwards, besides the archive: "path/" for a
// folder, "path=size" for a file, relative to the scratch root. The program's
// drive C: is "box"; the Unzip-to folder is C:\<folder>.
using Tree = std::vector<std::string>;
const Tree KEPT_ONLY = {"box/", "box/out/", "box/out/first/", "box/out/first/kept.txt=4"};
const Tree BOTH = {"box/", "box/out/", "box/out/data.bin=5000", "box/out/first/", "box/out/first/kept.txt=4"};
Tree keptAnd(const std::string& more, const std::string& other = "") {
    Tree t = KEPT_ONLY;
    t.push_back(more);
    if (!other.empty()) t.push_back(other);
    std::sort(t.begin(), t.end());
    return t;
}

struct HostileCase {
    const char* what;
    std::function<std::vector<uint8_t>()> archive;
    int32_t code;
    // The one box shown ("" for none); a function when it depends on what was written.
    std::function<std::string(const std::string& root)> box;
    Tree tree;
    std::string folder = "out";
    // Not 0: where the builder put the end record (SfxConfig.endRecordOffset);
    // by default the last end-record signature of the file.
    size_t endRecord = 0;
};

std::function<std::string(const std::string&)> text(const std::string& t) {
    return [t](const std::string&) { return t; };
}

std::vector<uint8_t> withEntry(const ZipEntry& e) { return buildZip({firstEntry(), e}); }

// Four bytes that, appended to data, make its CRC-32 `target`: the CRC run
// backwards from the target through four table steps.
std::vector<uint8_t> withCrc(std::vector<uint8_t> data, uint32_t target) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    uint32_t reg = ~crcOf(data);
    uint32_t want = ~target;
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        while ((table[index] >> 24) != (want >> 24)) ++index;
        want = ((want ^ table[index]) << 8) | index;
    }
    for (int k = 0; k < 4; ++k) data.push_back(uint8_t((want ^ reg) >> (8 * k)));
    return data;
}

// The archive with a central directory of its own appended as the end
// record's comment, and an end record after that directory: listings take
// the later record and show `hidden.txt`, whose local record the comment
// holds too.
std::vector<uint8_t> withDirectoryInTheComment(const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> fake = buildZip({stored("hidden.txt", bytesOf("evil"))});
    size_t base = archive.size();
    size_t fakeEnd = fake.size() - ZIP_END_RECORD_SIZE;
    uint32_t fakeCentral = getU32(fake, fakeEnd + ZIP_END_DIRECTORY_OFFSET);
    putU32(fake, fakeCentral + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(base));
    putU32(fake, fakeEnd + ZIP_END_DIRECTORY_OFFSET, uint32_t(base + fakeCentral));
    std::vector<uint8_t> b = archive;
    putU16(b, b.size() - ZIP_END_RECORD_SIZE + ZIP_END_COMMENT_LENGTH, uint16_t(fake.size()));
    b.insert(b.end(), fake.begin(), fake.end());
    return b;
}
ZipEntry named(const std::string& name) { return stored(name, bytesOf("evil")); }

std::vector<HostileCase> cases() {
    Layout l = reference();
    std::vector<HostileCase> c;
    // ---- Cut short at every kind of record ----
    // The end record and the directory are read before anything is made, so
    // a file cut anywhere is refused whole.
    const Tree NOTHING = {"box/"};
    c.push_back({"cut_in_signature", [=] { return cut(l.second + 2); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_local_header", [=] { return cut(l.second + 4 + 11); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_name", [=] { return cut(l.name + 3); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_extra_field", [=] { return cut(l.extra + 7); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_data", [=] { return cut(l.data + 2500); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_data_descriptor", [=] { return cut(l.descriptor + 9); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_central_header", [=] { return cut(l.central + 4 + 30); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_central_name", [=] { return cut(l.central + 4 + 42 + 3); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"cut_in_end_record", [=] { return cut(l.end + 4 + 9); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"no_end_record", [=] { return cut(l.end); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"intact", [=] { return l.bytes; }, 0, text(""), BOTH});
    // ---- Unknown signatures ----
    // Each local header is read where its directory header says it is: one
    // that is not there is named, before anything is made.
    for (uint8_t third : {uint8_t(0x03), uint8_t(0x07), uint8_t('x')}) {
        c.push_back({third == 0x03 ? "unknown_signature_at_start"
                     : third == 0x07 ? "data_descriptor_signature_in_place_of_a_record"
                                     : "unknown_signature_after_an_entry",
                     [=] {
                         std::vector<uint8_t> b = l.bytes;
                         size_t at = third == 0x03 ? 0 : l.second;
                         b[at + 2] = third;
                         b[at + 3] = third == 0x07 ? 0x08 : 0x09;
                         return b;
                     },
                     2, text(notFoundText(third == 0x03 ? "first/kept.txt" : "data.bin")), NOTHING});
    }
    // Bytes between two entries that no directory header accounts for and
    // that begin no record.
    c.push_back({"bytes_between_entries_that_begin_no_record",
                 [=] {
                     ZipEntry first = firstEntry();
                     first.trailer = bytesOf("junkjunk");
                     return buildZip({first, secondEntry()});
                 },
                 2, text(INVALID_HEADER), NOTHING});
    c.push_back({"garbage_only", [] { return pattern(300); }, 2, text(DAMAGED), NOTHING});
    c.push_back({"empty_file", [] { return std::vector<uint8_t>{}; }, 2, text(DAMAGED), NOTHING});
    // ---- Names ----
    std::string name200 = std::string(196, 'n') + ".txt";
    c.push_back({"name_of_200", [=] { return withEntry(named(name200)); }, 0, text(""),
                 keptAnd("box/out/" + name200 + "=4")});
    c.push_back({"name_of_201", [=] { return withEntry(named("n" + name200)); }, 2, text(NAME_TOO_LONG), NOTHING});
    c.push_back({"central_name_of_201",
                 [=] {
                     std::vector<uint8_t> b = l.bytes;
                     putU16(b, l.central + ZIP_CENTRAL_NAME_LENGTH, 201);
                     return b;
                 },
                 2, text(NAME_TOO_LONG), NOTHING});
    for (const char* name : {"../escape.txt", "first/../../escape.txt", "..\\escape.txt", "../", "C:escape.txt",
                             "C:\\escape.txt", "c:/escape.txt", "kept.txt:stream", "//srv/share/x.txt",
                             "\\\\srv\\share\\x.txt", "first/aux.txt"})
        c.push_back({name, [=] { return withEntry(named(name)); }, 3, text(unsafeText(name)), NOTHING});
    // Names that stay inside the folder but that the platform cannot hold as
    // written: they would name the folder itself, merge with another file,
    // act as a wildcard, or put false lines into the boxes.
    static const struct {
        const char* what;
        std::string name;
    } unfaithful[] = {
        {"empty name", ""}, {"name of a NUL", std::string(1, '\0')}, {"/", "/"}, {"hello.txt.", "hello.txt."},
        {"sub /x", "sub /x"}, {"first/kept.txt ", "first/kept.txt "}, {"dots../x", "dots../x"}, {"*", "*"},
        {"a?b", "a?b"}, {"a<b", "a<b"}, {"a>b", "a>b"}, {"a\"b", "a\"b"}, {"a|b", "a|b"},
        {"tab", "tab\tname"}, {"DEL and 0x01", "first/\x7F\x01"},
    };
    for (const auto& u : unfaithful) {
        std::string shown = u.name.c_str();
        for (char& ch : shown)
            if (uint8_t(ch) < 0x20) ch = '?';
        c.push_back({u.what, [=] { return withEntry(named(u.name)); }, 3, text(unsafeText(shown)), NOTHING});
    }
    // A line break in a refused name is shown as '?', so no made-up line can
    // pass for the program's own.
    c.push_back({"name with a line break",
                 [=] { return withEntry(named("x.txt\r\nAll files unzipped OK\n")); }, 3,
                 text(unsafeText("x.txt??All files unzipped OK?")), NOTHING});
    // "." and "..." keep their rules: the one is harmless, the other leads up.
    c.push_back({"./dot.txt", [=] { return withEntry(named("./dot.txt")); }, 0, text(""),
                 keptAnd("box/out/dot.txt=4")});
    // A rooted name is taken as relative to the Unzip-to folder.
    c.push_back({"/rooted.txt", [=] { return withEntry(named("/rooted.txt")); }, 0, text(""),
                 keptAnd("box/out/rooted.txt=4")});
    c.push_back({"\\rooted.txt", [=] { return withEntry(named("\\rooted.txt")); }, 0, text(""),
                 keptAnd("box/out/rooted.txt=4")});
    // "C:\" + 60 + "\" + name: 260 characters are allowed, 261 are not.
    std::string name196 = "d/" + std::string(190, 'n') + ".txt";
    c.push_back({"output_path_of_260", [=] { return buildZip({named(name196)}); }, 0, text(""),
                 Tree{"box/", "box/" + FOLDER60 + "/", "box/" + FOLDER60 + "/d/",
                      "box/" + FOLDER60 + "/" + name196 + "=4"},
                 FOLDER60});
    c.push_back({"output_path_of_261", [=] { return buildZip({named("e" + name196)}); }, 4,
                 text("The path of e" + name196 +
                      " in the Unzip To folder would be longer than 260 characters.  Unzip operation cancelled."),
                 Tree{"box/"}, FOLDER60});
    // ---- Entry data ----
    c.push_back({"bad_crc",
                 [=] {
                     ZipEntry e = named("sum.txt");
                     e.crc32 = 0x0BADCAFE;
                     return withEntry(e);
                 },
                 2, text(badCrcText("C:\\out\\sum.txt", crcOf(bytesOf("evil")), 0x0BADCAFE)), KEPT_ONLY});
    c.push_back({"unsupported_method",
                 [=] {
                     ZipEntry e = named("odd.bin");
                     e.method = 14;
                     return withEntry(e);
                 },
                 2, text("Unsupported compression method"), NOTHING});
    // The entry claims more than the file holds: the directory shows it.
    c.push_back({"stored_size_beyond_the_file",
                 [=] {
                     ZipEntry e = stored("big.bin", pattern(3000));
                     e.compressedSize = 1u << 30;
                     e.uncompressedSize = 1u << 30;
                     return buildZip({firstEntry(), e});
                 },
                 2, text(notFoundText("big.bin")), NOTHING});
    c.push_back({"deflated_size_beyond_the_file",
                 [=] {
                     ZipEntry e = deflated("big.bin", DATA_BIN);
                     e.compressedSize = 0xFFFFFFF0u;
                     return buildZip({firstEntry(), e});
                 },
                 2, text(notFoundText("big.bin")), NOTHING});
    // The declared uncompressed size bounds what is written: the run stops
    // at the first output buffer that would pass it, and an entry that makes
    // fewer bytes stops the same way, whatever its CRC says. Nothing of a
    // refused entry stays under its name (or any other).
    c.push_back({"deflated_beyond_its_declared_size",
                 [=] {
                     ZipEntry e = deflated("bomb.bin", std::vector<uint8_t>(4u << 20, 0));
                     e.uncompressedSize = 5000;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\bomb.bin")), KEPT_ONLY});
    c.push_back({"deflated_declared_size_of_0",
                 [=] {
                     ZipEntry e = deflated("bomb.bin", DATA_BIN);
                     e.uncompressedSize = 0;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\bomb.bin")), KEPT_ONLY});
    c.push_back({"stored_beyond_its_declared_size",
                 [=] {
                     ZipEntry e = stored("more.bin", pattern(3000));
                     e.uncompressedSize = 2999;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\more.bin")), KEPT_ONLY});
    c.push_back({"deflated_short_of_its_declared_size",
                 [=] {
                     ZipEntry e = deflated("short.bin", DATA_BIN);
                     e.uncompressedSize = 5001;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\short.bin")), KEPT_ONLY});
    c.push_back({"stored_short_of_its_declared_size",
                 [=] {
                     ZipEntry e = stored("short.bin", pattern(3000));
                     e.uncompressedSize = 3001;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\short.bin")), KEPT_ONLY});
    // A distance before the stream's first byte is a data error: the entry
    // ends short of its size, with nothing of its pending window written.
    c.push_back({"distance_too_far_back",
                 [=] {
                     ZipEntry e = deflated("far.bin", std::vector<uint8_t>(10, 'b'));
                     // A final fixed block: 'b' (10010010), then length 3
                     // (0000001) at distance 2 (00001), one byte too far.
                     e.data = std::vector<uint8_t>{0x4B, 0x02, 0x42, 0x00};
                     e.uncompressedSize = 4;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\far.bin")), KEPT_ONLY});
    // Sizes that stand for a Zip64 field, in the directory and the local header.
    c.push_back({"zip64_size_mark",
                 [=] {
                     ZipEntry e = named("z64.bin");
                     e.uncompressedSize = 0xFFFFFFFFu;
                     return withEntry(e);
                 },
                 2, text(zip64Text("z64.bin")), NOTHING});
    c.push_back({"zip64_local_size_mark",
                 [=] {
                     ZipEntry e = streamedEntry(named("z64.bin"));
                     e.localCompressedSize = 0xFFFFFFFFu;
                     return withEntry(e);
                 },
                 2, text(zip64Text("z64.bin")), NOTHING});
    c.push_back({"zip64_offset_mark",
                 [=] {
                     std::vector<uint8_t> b = l.bytes;
                     putU32(b, l.central + ZIP_CENTRAL_LOCAL_OFFSET, 0xFFFFFFFFu);
                     return b;
                 },
                 2, text(zip64Text("first/kept.txt")), NOTHING});
    c.push_back({"zip64_entry_count_mark",
                 [=] {
                     std::vector<uint8_t> b = l.bytes;
                     putU16(b, l.end + ZIP_END_ENTRIES_HERE, 0xFFFF);
                     putU16(b, l.end + ZIP_END_ENTRIES, 0xFFFF);
                     return b;
                 },
                 2, text(zip64Text("C:\\setup.exe")), NOTHING});
    // A stream that never reaches its final block: the reader's filler runs
    // out and the stream ends as a data error, with nothing written, short
    // of its declared size.
    c.push_back({"runaway_deflate_stream",
                 [=] {
                     ZipEntry e = deflated("runaway.bin", DATA_BIN);
                     std::vector<uint8_t> data = zlibDeflate(DATA_BIN);
                     data.resize(data.size() / 2);
                     data[0] &= 0xFE; // not the final block
                     e.data = data;
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\runaway.bin")), KEPT_ONLY});
    c.push_back({"filler_of_fixed_literals",
                 [=] {
                     ZipEntry e = deflated("filler.bin", DATA_BIN);
                     e.data = std::vector<uint8_t>{0x02}; // a fixed block, not final, then filler
                     return withEntry(e);
                 },
                 2, text(badSizeText("C:\\out\\filler.bin")), KEPT_ONLY});
    // ---- Streamed entries: the CRC and sizes only in the descriptor and the directory ----
    for (bool deflate : {true, false})
        for (bool signature : {true, false})
            c.push_back({deflate ? (signature ? "streamed_deflated_signed_descriptor" : "streamed_deflated_bare_descriptor")
                                 : (signature ? "streamed_stored_signed_descriptor" : "streamed_stored_bare_descriptor"),
                         [=] {
                             ZipEntry e = deflate ? deflated("data.bin", DATA_BIN) : stored("data.bin", DATA_BIN);
                             return buildZip({streamedEntry(firstEntry(), signature), streamedEntry(e, signature)});
                         },
                         0, text(""), BOTH});
    // With bit 3 the local values may be anything; the directory's count.
    c.push_back({"streamed_with_wrong_local_values",
                 [=] {
                     ZipEntry e = streamedEntry(deflated("data.bin", DATA_BIN));
                     e.localCompressedSize = 7;
                     e.localUncompressedSize = 70;
                     e.localCrc32 = 0x12345678;
                     return buildZip({firstEntry(), e});
                 },
                 0, text(""), BOTH});
    // ---- Entries the directory does not show, or shows otherwise ----
    ZipEntry hidden = named("hidden.txt");
    hidden.listed = false;
    // Every local header is checked against the directory before the first
    // file is made.
    c.push_back({"entry_left_out_of_the_directory", [=] { return buildZip({firstEntry(), hidden, secondEntry()}); },
                 2, text(notListedText("hidden.txt")), NOTHING});
    c.push_back({"entry_left_out_after_the_last", [=] { return buildZip({firstEntry(), secondEntry(), hidden}); }, 2,
                 text(notListedText("hidden.txt")), NOTHING});
    // The local record of a hidden entry, as it would sit inside another's data.
    std::vector<uint8_t> hiddenRecord = buildZip({named("hidden.txt")}, {false, false, {}});
    // The local header ends the entry where the hidden record begins; the
    // directory counts the record as part of the data.
    c.push_back({"entry_hidden_behind_a_short_local_size",
                 [=] {
                     std::vector<uint8_t> content = bytesOf("visible");
                     content.insert(content.end(), hiddenRecord.begin(), hiddenRecord.end());
                     ZipEntry cover = stored("cover.bin", content);
                     cover.localCompressedSize = 7;
                     cover.localUncompressedSize = 7;
                     cover.localCrc32 = crcOf(bytesOf("visible"));
                     return buildZip({firstEntry(), cover});
                 },
                 2, text(mismatchText("cover.bin")), NOTHING});
    // The Deflate stream ends early and the hidden record fills the rest of
    // the declared data: it is stepped over with the rest.
    c.push_back({"entry_hidden_after_a_deflate_stream",
                 [=] {
                     ZipEntry e = deflated("data.bin", DATA_BIN);
                     std::vector<uint8_t> data = zlibDeflate(DATA_BIN);
                     data.insert(data.end(), hiddenRecord.begin(), hiddenRecord.end());
                     e.data = data;
                     return buildZip({firstEntry(), e});
                 },
                 0, text(""), BOTH});
    // The entry after such data is read from where its header says it
    // begins, not from where the stream ended.
    c.push_back({"entry_after_a_deflate_stream_that_ends_early",
                 [=] {
                     ZipEntry e = deflated("data.bin", DATA_BIN);
                     std::vector<uint8_t> data = zlibDeflate(DATA_BIN);
                     data.insert(data.end(), hiddenRecord.begin(), hiddenRecord.end());
                     e.data = data;
                     return buildZip({firstEntry(), e, named("after.txt")});
                 },
                 0, text(""), keptAnd("box/out/after.txt=4", "box/out/data.bin=5000")});
    // A directory header that points into another entry's data, where a
    // local record hides: the two entries overlap.
    c.push_back({"directory_header_pointing_into_data",
                 [=] {
                     ZipEntry cover = stored("cover.bin", hiddenRecord);
                     std::vector<uint8_t> b = buildZip({firstEntry(), cover});
                     size_t coverData = buildZip({firstEntry()}, {false, false, {}}).size() + ZIP_LOCAL_HEADER_SIZE + 9;
                     std::vector<uint8_t> lone = buildZip({named("hidden.txt")});
                     std::vector<uint8_t> header(lone.begin() + long(hiddenRecord.size()),
                                                lone.end() - ZIP_END_RECORD_SIZE);
                     putU32(header, ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(coverData));
                     size_t end = b.size() - ZIP_END_RECORD_SIZE;
                     b.insert(b.begin() + long(end), header.begin(), header.end());
                     end += header.size();
                     putU16(b, end + ZIP_END_ENTRIES_HERE, 3);
                     putU16(b, end + ZIP_END_ENTRIES, 3);
                     putU32(b, end + ZIP_END_DIRECTORY_SIZE, uint32_t(end - (coverData + hiddenRecord.size())));
                     return b;
                 },
                 2, text(DAMAGED), NOTHING});
    c.push_back({"directory_offset_beyond_the_entries",
                 [=] {
                     std::vector<uint8_t> b = l.bytes;
                     putU32(b, l.central + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(l.central));
                     return b;
                 },
                 2, text(notFoundText("first/kept.txt")), NOTHING});
    // The message names the entry as its local header does.
    struct Mismatch {
        const char* what;
        std::function<void(ZipEntry&)> change;
        const char* shown = "sum.txt";
    };
    for (const Mismatch& m : std::vector<Mismatch>{
             {"local_name_differs", [](ZipEntry& e) { e.localName = "evi.txt"; }, "evi.txt"},
             {"local_method_differs", [](ZipEntry& e) { e.localMethod = 8; }},
             {"local_encryption_differs", [](ZipEntry& e) { e.localFlags = 1; }},
             {"local_crc_differs", [](ZipEntry& e) { e.localCrc32 = 0x0BADCAFE; }},
             {"local_compressed_size_differs", [](ZipEntry& e) { e.localCompressedSize = 3; }},
             {"local_uncompressed_size_differs", [](ZipEntry& e) { e.localUncompressedSize = 5; }}})
        c.push_back({m.what,
                     [=] {
                         ZipEntry e = named("sum.txt");
                         m.change(e);
                         return withEntry(e);
                     },
                     2, text(mismatchText(m.shown)), NOTHING});
    // ---- The end record the readers take ----
    // The readers take the last end record of the file's last 65,557 bytes:
    // one hidden in the comment of the end record the builder wrote lists
    // other entries than the program would unpack.
    c.push_back({"directory_and_end_record_in_the_comment", [=] { return withDirectoryInTheComment(l.bytes); }, 2,
                 text(DAMAGED), NOTHING, "out", l.end});
    // The same file where the configuration names the later record: its
    // directory does not list the entries the file starts with.
    c.push_back({"directory_in_the_comment_taken_as_the_archive", [=] { return withDirectoryInTheComment(l.bytes); },
                 2, text(notListedText("first/kept.txt")), NOTHING});
    // The end record names one directory while another ends where the record
    // begins (where readers that count back from the record look).
    c.push_back({"end_record_naming_another_directory_than_the_one_before_it",
                 [=] {
                     std::vector<uint8_t> b(l.bytes.begin(), l.bytes.end() - ZIP_END_RECORD_SIZE);
                     std::vector<uint8_t> other = buildZip({firstEntry()});
                     size_t otherCentral = buildZip({firstEntry()}, {false, false, {}}).size();
                     std::vector<uint8_t> directory(other.begin() + long(otherCentral),
                                                   other.end() - ZIP_END_RECORD_SIZE);
                     b.insert(b.end(), directory.begin(), directory.end());
                     std::vector<uint8_t> end(l.bytes.end() - ZIP_END_RECORD_SIZE, l.bytes.end());
                     putU32(end, ZIP_END_DIRECTORY_SIZE, uint32_t(directory.size()));
                     b.insert(b.end(), end.begin(), end.end());
                     return b;
                 },
                 2, text(DAMAGED), NOTHING});
    // A Zip64 end record and its locator between the directory and the end
    // record: the readers take the Zip64 record's values.
    c.push_back({"zip64_end_record_before_the_end_record",
                 [=] {
                     std::vector<uint8_t> b(l.bytes.begin(), l.bytes.end() - ZIP_END_RECORD_SIZE);
                     std::vector<uint8_t> zip64(ZIP64_END_SIZE + ZIP64_LOCATOR_SIZE, 0);
                     putU32(zip64, 0, ZIP_SIG_ZIP64_END);
                     putU32(zip64, ZIP64_END_SIZE, ZIP_SIG_ZIP64_LOCATOR);
                     putU32(zip64, ZIP64_END_SIZE + ZIP64_LOCATOR_END_OFFSET, uint32_t(b.size()));
                     putU32(zip64, ZIP64_END_SIZE + ZIP64_LOCATOR_DISKS, 1);
                     b.insert(b.end(), zip64.begin(), zip64.end());
                     b.insert(b.end(), l.bytes.end() - ZIP_END_RECORD_SIZE, l.bytes.end());
                     return b;
                 },
                 2, text(zip64Text("C:\\setup.exe")), NOTHING});
    // ---- Entries that overlap ----
    c.push_back({"two_directory_headers_naming_one_local_header",
                 [=] {
                     std::vector<uint8_t> b = buildZip({firstEntry(), secondEntry()});
                     std::vector<uint8_t> lone = buildZip({firstEntry()});
                     size_t loneCentral = buildZip({firstEntry()}, {false, false, {}}).size();
                     std::vector<uint8_t> header(lone.begin() + long(loneCentral), lone.end() - ZIP_END_RECORD_SIZE);
                     size_t end = b.size() - ZIP_END_RECORD_SIZE;
                     b.insert(b.begin() + long(end), header.begin(), header.end());
                     end += header.size();
                     putU16(b, end + ZIP_END_ENTRIES_HERE, 3);
                     putU16(b, end + ZIP_END_ENTRIES, 3);
                     putU32(b, end + ZIP_END_DIRECTORY_SIZE, uint32_t(end - l.central));
                     return b;
                 },
                 2, text(DAMAGED), NOTHING});
    c.push_back({"a_thousand_directory_headers_on_one_local_header",
                 [=] {
                     std::vector<uint8_t> lone = buildZip({firstEntry()});
                     size_t loneCentral = buildZip({firstEntry()}, {false, false, {}}).size();
                     std::vector<uint8_t> header(lone.begin() + long(loneCentral), lone.end() - ZIP_END_RECORD_SIZE);
                     std::vector<uint8_t> b(lone.begin(), lone.begin() + long(loneCentral));
                     for (int i = 0; i < 1000; ++i) b.insert(b.end(), header.begin(), header.end());
                     std::vector<uint8_t> end(lone.end() - ZIP_END_RECORD_SIZE, lone.end());
                     putU16(end, ZIP_END_ENTRIES_HERE, 1000);
                     putU16(end, ZIP_END_ENTRIES, 1000);
                     putU32(end, ZIP_END_DIRECTORY_SIZE, uint32_t(1000 * header.size()));
                     b.insert(b.end(), end.begin(), end.end());
                     return b;
                 },
                 2, text(DAMAGED), NOTHING});
    // ---- Data descriptors, found by the directory's sizes ----
    // A bare descriptor whose CRC reads like the descriptor's signature.
    c.push_back({"bare_descriptor_whose_crc_reads_as_its_signature",
                 [=] {
                     ZipEntry e = streamedEntry(stored("data.bin", withCrc(DATA_BIN, 0x08074B50u)), false);
                     return buildZip({streamedEntry(firstEntry(), false), e, named("after.txt")});
                 },
                 0, text(""), keptAnd("box/out/after.txt=4", "box/out/data.bin=5004")});
    // Zip64 descriptors: 8-byte sizes, without (20 bytes) and with (24) the signature.
    for (bool signature : {false, true})
        c.push_back({signature ? "zip64_descriptor_of_24_bytes" : "zip64_descriptor_of_20_bytes",
                     [=] {
                         ZipEntry e = streamedEntry(deflated("data.bin", DATA_BIN), signature);
                         std::vector<uint8_t> wide;
                         size_t values = signature ? 4 : 0;
                         wide.assign(e.trailer.begin(), e.trailer.begin() + long(values + 4));
                         for (size_t field : {values + 4, values + 8}) {
                             wide.insert(wide.end(), e.trailer.begin() + long(field), e.trailer.begin() + long(field + 4));
                             wide.insert(wide.end(), 4, 0);
                         }
                         e.trailer = wide;
                         return buildZip({firstEntry(), e, named("after.txt")});
                     },
                     0, text(""), keptAnd("box/out/after.txt=4", "box/out/data.bin=5000")});
    // ---- Names the readers take differently ----
    c.push_back({"two_unicode_path_fields",
                 [=] {
                     ZipEntry e = named("two.txt");
                     std::vector<uint8_t> field = {0x75, 0x70, 0, 0, 1, 0, 0, 0, 0};
                     std::vector<uint8_t> unicode = bytesOf("one.txt");
                     field.insert(field.end(), unicode.begin(), unicode.end());
                     putU16(field, 2, uint16_t(5 + unicode.size()));
                     putU32(field, 5, crcOf(bytesOf("two.txt")));
                     e.extra = field;
                     e.extra.insert(e.extra.end(), field.begin(), field.end());
                     return withEntry(e);
                 },
                 3, text(unsafeText("two.txt")), NOTHING});
    c.push_back({"nul_inside_the_stored_name", [=] { return withEntry(named(std::string("evil\0.txt", 9))); }, 3,
                 text(unsafeText("evil")), NOTHING});
    c.push_back({"nul_inside_the_unicode_name",
                 [=] {
                     ZipEntry e = named("uni.txt");
                     std::vector<uint8_t> field = {0x75, 0x70, 0, 0, 1, 0, 0, 0, 0};
                     std::vector<uint8_t> unicode = bytesOf(std::string("ok\0../x.txt", 11));
                     field.insert(field.end(), unicode.begin(), unicode.end());
                     putU16(field, 2, uint16_t(5 + unicode.size()));
                     putU32(field, 5, crcOf(bytesOf("uni.txt")));
                     e.extra = field;
                     return withEntry(e);
                 },
                 3, text(unsafeText("ok")), NOTHING});
    // A file named "." would name the folder it is in.
    for (const char* name : {".", "first/."})
        c.push_back({name, [=] { return withEntry(named(name)); }, 3, text(unsafeText(name)), NOTHING});
    return c;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileArchives : public ::testing::TestWithParam<HostileCase> {};

Tree scratchTree(const std::string& root) {
    Tree tree;
    for (const auto& [path, item] : readTree(root)) {
        if (path == "a.zip") continue;
        tree.push_back(item.folder ? path + "/" : path + "=" + std::to_string(item.bytes.size()));
    }
    return tree;
}

TEST_P(HostileArchives, EndAsTheyMust) {
    const HostileCase& c = GetParam();
    prepareHostSession();
    TempFolder root;
    std::string archive = root / "a.zip";
    writeHostFile(archive, c.archive());
    std::filesystem::create_directories(root / "box");
    prepareExtraction(root / "box", c.folder, archive);
    if (c.endRecord) SfxConfig.endRecordOffset = uint32_t(c.endRecord);
    EXPECT_EQ(extractPrepared(), c.code);
    std::string expected = c.box(root.path());
    if (expected.empty()) {
        EXPECT_TRUE(hostPlatform.boxes.empty()) << hostPlatform.boxes.at(0).text;
    } else {
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, expected);
        EXPECT_EQ(hostPlatform.boxes[0].style, MB_OK | MB_ICONERROR);
    }
    EXPECT_EQ(scratchTree(root.path()), c.tree);
    EXPECT_EQ(LastRunFilesLeftOpen, 0);
    EXPECT_FALSE(LastProgress.extracting);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchives, ::testing::ValuesIn(cases()), [](const auto& param) {
    std::string id = std::to_string(param.index) + "_";
    for (const char* p = param.param.what; *p; ++p) id += std::isalnum(uint8_t(*p)) ? *p : '_';
    return id;
});

} // namespace
