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
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "startup/session.h"
#include "tests/extract_support.h"
#include "tests/test_support.h"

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

void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    putU16(b, at, uint16_t(v));
    putU16(b, at + 2, uint16_t(v >> 16));
}

// The reference archive: a stored file in a folder, then a deflated file with
// an extra field and a data descriptor, the central directory and the end
// record. Its record offsets are known so that a case can cut or change it at
// any kind of record.
const std::vector<uint8_t> DATA_BIN = pattern(5000);

ZipEntry firstEntry() { return stored("first/kept.txt", bytesOf("kept")); }
ZipEntry secondEntry() {
    ZipEntry e = deflated("data.bin", DATA_BIN);
    e.flags = 0x8;
    e.extra = std::vector<uint8_t>(20, 0xEE);
    std::vector<uint8_t> descriptor = {0x50, 0x4B, 0x07, 0x08};
    descriptor.resize(16);
    putU32(descriptor, 4, crcOf(DATA_BIN));
    putU32(descriptor, 8, uint32_t(zlibDeflate(DATA_BIN).size()));
    putU32(descriptor, 12, uint32_t(DATA_BIN.size()));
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
    l.name = l.second + 30;
    l.extra = l.name + 8;
    l.data = l.extra + 20;
    l.descriptor = l.data + zlibDeflate(DATA_BIN).size();
    l.central = l.descriptor + 16;
    l.end = buildZip({firstEntry(), secondEntry()}, {true, false, {}}).size();
    l.bytes = buildZip({firstEntry(), secondEntry()});
    return l;
}

std::vector<uint8_t> cut(size_t keep) {
    std::vector<uint8_t> b = reference().bytes;
    b.resize(keep);
    return b;
}

std::string readErrorText(int code) {
    return "Error reading C:\\setup.exe.  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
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
Tree keptAnd(const std::string& more) {
    Tree t = KEPT_ONLY;
    t.push_back(more);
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
};

std::function<std::string(const std::string&)> text(const std::string& t) {
    return [t](const std::string&) { return t; };
}

std::vector<uint8_t> withEntry(const ZipEntry& e) { return buildZip({firstEntry(), e}); }
ZipEntry named(const std::string& name) { return stored(name, bytesOf("evil")); }

std::vector<HostileCase> cases() {
    Layout l = reference();
    std::vector<HostileCase> c;
    // ---- Cut short at every kind of record ----
    c.push_back({"cut_in_signature", [=] { return cut(l.second + 2); }, 2, text(readErrorText(9)), KEPT_ONLY});
    c.push_back({"cut_in_local_header", [=] { return cut(l.second + 4 + 11); }, 2, text(readErrorText(4)),
                 KEPT_ONLY});
    c.push_back({"cut_in_name", [=] { return cut(l.name + 3); }, 2, text(readErrorText(1)), KEPT_ONLY});
    // The extra field is read (its Unicode name and times shape the entry),
    // so its own read comes up short before anything of the entry is made.
    c.push_back({"cut_in_extra_field", [=] { return cut(l.extra + 7); }, 2, text(readErrorText(15)), KEPT_ONLY});
    // The inflater hands its window on only when it is full or the stream
    // ends, so a deflated entry cut short leaves its file empty.
    c.push_back({"cut_in_data", [=] { return cut(l.data + 2500); }, 2, text(readErrorText(2)),
                 keptAnd("box/out/data.bin=0")});
    c.push_back({"cut_in_data_descriptor", [=] { return cut(l.descriptor + 9); }, 2, text(readErrorText(9)),
                 BOTH});
    c.push_back({"cut_in_central_header", [=] { return cut(l.central + 4 + 30); }, 2,
                 text(readErrorText(6)), BOTH});
    c.push_back({"cut_in_central_name", [=] { return cut(l.central + 4 + 42 + 3); }, 2,
                 text(readErrorText(1)), BOTH});
    c.push_back({"cut_in_end_record", [=] { return cut(l.end + 4 + 9); }, 2, text(readErrorText(7)), BOTH});
    c.push_back({"no_end_record", [=] { return cut(l.end); }, 2, text(readErrorText(9)), BOTH});
    c.push_back({"intact", [=] { return l.bytes; }, 0, text(""), BOTH});
    // ---- Unknown signatures ----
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
                     2, text(INVALID_HEADER), third == 0x03 ? Tree{"box/"} : KEPT_ONLY});
    }
    c.push_back({"garbage_only", [] { return pattern(300); }, 2, text(INVALID_HEADER), {"box/"}});
    c.push_back({"empty_file", [] { return std::vector<uint8_t>{}; }, 2, text(readErrorText(9)), {"box/"}});
    // ---- Names ----
    std::string name200 = std::string(196, 'n') + ".txt";
    c.push_back({"name_of_200", [=] { return withEntry(named(name200)); }, 0, text(""),
                 keptAnd("box/out/" + name200 + "=4")});
    c.push_back({"name_of_201", [=] { return withEntry(named("n" + name200)); }, 2, text(NAME_TOO_LONG),
                 KEPT_ONLY});
    c.push_back({"central_name_of_201",
                 [=] {
                     std::vector<uint8_t> b = l.bytes;
                     putU16(b, l.central + 28, 201);
                     return b;
                 },
                 2, text(NAME_TOO_LONG), BOTH});
    for (const char* name : {"../escape.txt", "first/../../escape.txt", "..\\escape.txt", "../", "C:escape.txt",
                             "C:\\escape.txt", "c:/escape.txt", "kept.txt:stream", "//srv/share/x.txt",
                             "\\\\srv\\share\\x.txt", "first/aux.txt"})
        c.push_back({name, [=] { return withEntry(named(name)); }, 2, text(unsafeText(name)), KEPT_ONLY});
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
    c.push_back({"output_path_of_261", [=] { return buildZip({named("e" + name196)}); }, 2,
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
                 2, text(badCrcText("C:\\out\\sum.txt", crcOf(bytesOf("evil")), 0x0BADCAFE)),
                 keptAnd("box/out/sum.txt=4")});
    c.push_back({"unsupported_method",
                 [=] {
                     ZipEntry e = named("odd.bin");
                     e.method = 14;
                     return withEntry(e);
                 },
                 2, text("Unsupported compression method"), keptAnd("box/out/odd.bin=0")});
    // The entry claims more than the file holds: the short chunk read stops
    // the run; a stored entry keeps what came in whole blocks.
    c.push_back({"stored_size_beyond_the_file",
                 [=] {
                     ZipEntry e = stored("big.bin", pattern(3000));
                     e.compressedSize = 1u << 30;
                     e.uncompressedSize = 1u << 30;
                     return buildZip({firstEntry(), e});
                 },
                 2, text(readErrorText(2)), keptAnd("box/out/big.bin=2048")});
    c.push_back({"deflated_size_beyond_the_file",
                 [=] {
                     ZipEntry e = deflated("big.bin", DATA_BIN);
                     e.compressedSize = 0xFFFFFFF0u;
                     return buildZip({firstEntry(), e});
                 },
                 2, text(readErrorText(2)), keptAnd("box/out/big.bin=0")});
    // Sizes that stand for a Zip64 field, and a streamed entry without sizes.
    c.push_back({"zip64_size_mark",
                 [=] {
                     ZipEntry e = named("z64.bin");
                     e.uncompressedSize = 0xFFFFFFFFu;
                     return withEntry(e);
                 },
                 2, text(INVALID_HEADER), KEPT_ONLY});
    // A stream that never reaches its final block: the reader's filler runs
    // out and the stream ends as a data error, with nothing written; the CRC
    // shown is that of what the file holds.
    c.push_back({"runaway_deflate_stream",
                 [=] {
                     ZipEntry e = deflated("runaway.bin", DATA_BIN);
                     std::vector<uint8_t> data = zlibDeflate(DATA_BIN);
                     data.resize(data.size() / 2);
                     data[0] &= 0xFE; // not the final block
                     e.data = data;
                     return withEntry(e);
                 },
                 2,
                 [](const std::string& root) {
                     std::vector<uint8_t> written = readHostFile(root + "/box/out/runaway.bin");
                     return badCrcText("C:\\out\\runaway.bin", crcOf(written), crcOf(DATA_BIN));
                 },
                 keptAnd("box/out/runaway.bin=0")});
    c.push_back({"filler_of_fixed_literals",
                 [=] {
                     ZipEntry e = deflated("filler.bin", DATA_BIN);
                     e.data = std::vector<uint8_t>{0x02}; // a fixed block, not final, then filler
                     return withEntry(e);
                 },
                 2,
                 [](const std::string& root) {
                     std::vector<uint8_t> written = readHostFile(root + "/box/out/filler.bin");
                     return badCrcText("C:\\out\\filler.bin", crcOf(written), crcOf(DATA_BIN));
                 },
                 keptAnd("box/out/filler.bin=0")});
    return c;
}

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
    EXPECT_EQ(Session.outputFile, NO_FILE);
    EXPECT_FALSE(Session.extracting);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchives, ::testing::ValuesIn(cases()), [](const auto& param) {
    std::string id = std::to_string(param.index) + "_";
    for (const char* p = param.param.what; *p; ++p) id += std::isalnum(uint8_t(*p)) ? *p : '_';
    return id;
});

} // namespace
