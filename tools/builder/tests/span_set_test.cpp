// Spanned sets as the builder writes them, read back by the rules of the
// self-extractor's reader (a simulation: signature and local header read whole
// from one piece or afresh from the next, name, extra field and encryption
// header and data descriptor within the piece, entry data flowing on), and
// joined by Info-ZIP zip -s 0 into one archive that unzip tests clean.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "format/sfx_config.h"
#include "tools/builder/build_error.h"
#include "tools/builder/pe_image.h"
#include "tools/builder/span_set.h"
#include "tools/builder/zip_archive.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void putFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int shell(const std::string& command) {
    int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes stubWithEntryPoint() {
    Bytes stub = fileBytes(FIXTURE_STUB64);
    const uint32_t block = findSfxConfig(stub);
    putU32(stub, block + offsetof(SfxConfigRecord, entryPoint), readPeImage(stub).entryPoint);
    return stub;
}

// The reader's view of the disks: one piece open at a time, never an
// earlier one.
struct DiskReader {
    std::vector<const Bytes*> pieces;
    size_t disk = 0, at = 0;
    std::string fault;

    size_t left() const { return at >= pieces[disk]->size() ? 0 : pieces[disk]->size() - at; }
    bool nextDisk() {
        if (disk + 1 >= pieces.size()) return false;
        ++disk;
        at = 0;
        return true;
    }
    // A signature or local header: whole here, or afresh from the next piece.
    bool whole(size_t n, Bytes& out) {
        if (left() < n && (!nextDisk() || left() < n)) return false;
        out.assign(pieces[disk]->begin() + long(at), pieces[disk]->begin() + long(at + n));
        at += n;
        return true;
    }
    // Read or stepped over within the current piece only.
    bool here(size_t n, Bytes* out) {
        if (left() < n) return false;
        if (out) out->insert(out->end(), pieces[disk]->begin() + long(at), pieces[disk]->begin() + long(at + n));
        at += n;
        return true;
    }
    // Entry data runs on into the next pieces.
    void flow(size_t n, Bytes& out) {
        while (n > 0) {
            if (left() == 0 && !nextDisk()) return;
            size_t take = std::min(n, left());
            here(take, &out);
            n -= take;
        }
    }
};

// Walks the set; returns each entry's stored data (encryption header
// included) by name, or fails the test.
std::map<std::string, Bytes> walkSet(DiskReader reader, size_t start, std::map<std::string, uint16_t>* flagsOf = nullptr) {
    std::map<std::string, Bytes> entries;
    reader.at = start;
    for (;;) {
        Bytes sig;
        if (!reader.whole(4, sig)) {
            ADD_FAILURE() << "signature not whole at disk " << reader.disk + 1 << " offset " << reader.at;
            return entries;
        }
        uint32_t value = getU32(sig, 0);
        if (value == ZIP_SIG_CENTRAL) return entries;
        if (value == ZIP_SIG_DESCRIPTOR) continue; // the split marker
        if (value == 0) continue;                  // padding of an .EXE piece, no signature
        if (value != ZIP_SIG_LOCAL) {
            ADD_FAILURE() << "stray signature " << std::hex << value;
            return entries;
        }
        Bytes header, name;
        if (!reader.whole(26, header)) {
            ADD_FAILURE() << "local header not whole";
            return entries;
        }
        uint16_t flags = getU16(header, 2);
        uint32_t size = getU32(header, 14);
        if (!reader.here(getU16(header, 22), &name) || !reader.here(getU16(header, 24), nullptr)) {
            ADD_FAILURE() << "name or extra field runs off its piece";
            return entries;
        }
        std::string key(name.begin(), name.end());
        if (flagsOf) (*flagsOf)[key] = flags;
        Bytes data;
        if ((flags & ZIP_FLAG_ENCRYPTED) && !reader.here(12, &data)) {
            ADD_FAILURE() << key << ": encryption header runs off its piece";
            return entries;
        }
        reader.flow(size - data.size(), data);
        if ((flags & ZIP_FLAG_DATA_DESCRIPTOR) && !reader.here(16, nullptr))
            ADD_FAILURE() << key << ": data descriptor runs off its piece";
        entries[key] = data;
    }
}

class SpannedSets : public ::testing::TestWithParam<bool> {};

// Every piece size from small to large over an archive with data
// descriptors and encrypted entries: the pieces keep to their sizes, and the
// reader finds every entry's data whole.
TEST_P(SpannedSets, EveryPieceSizeKeepsRecordsWholeAndDataInOrder) {
    const bool exePieces = GetParam();
    char pattern[] = "/tmp/tolvar-span-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the text\n";
    Bytes noise(5000);
    uint32_t seed = 1;
    for (auto& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    putFile(dir / "src" / "text.txt", Bytes(text.begin(), text.end()));
    putFile(dir / "src" / "sub" / "noise.bin", noise);
    putFile(dir / "src" / "sub" / "tiny.txt", Bytes{'t'});
    // Written to a pipe, every entry gets a data descriptor; with -P every
    // entry an encryption header.
    ASSERT_EQ(shell("cd " + (dir / "src").string() + " && zip -q -r -P pw - . > ../plain.zip"), 0);
    const ZipArchive archive = readZipArchive(fileBytes(dir / "plain.zip"), "plain.zip");
    std::map<std::string, Bytes> expected;
    for (const ZipEntry& e : archive.entries) expected[e.name] = e.data;
    ASSERT_GE(expected.size(), 4u);
    const Bytes stub = stubWithEntryPoint();
    SfxSettings settings;
    settings.headerStrings[HEADER_INFO] = "spanned";

    for (uint32_t size = 300; size < 4000; size += exePieces ? 97 : 61) {
        SCOPED_TRACE("piece size " + std::to_string(size));
        SpanOptions span;
        span.exePieces = exePieces;
        // Disk 1 holds the program besides (or around) the archive's start.
        span.pieceSizes = {uint32_t(stub.size()) + 1024 + size, size};
        const SpannedSet set = buildSpannedSet(stub, archive, settings, span, "SETUP.EXE", nullptr);
        ASSERT_GE(set.disks.size(), 2u);
        DiskReader reader;
        size_t start = 0;
        for (size_t d = 0; d < set.disks.size(); ++d) {
            EXPECT_EQ(set.disks[d].label, spanDiskLabel(unsigned(d + 1)));
            const SpanFile& piece = set.disks[d].files.back();
            EXPECT_EQ(piece.name, exePieces ? "SETUP.EXE" : "SETUP.ZIP");
            size_t onDisk = 0;
            for (const SpanFile& f : set.disks[d].files) onDisk += f.bytes.size();
            EXPECT_LE(onDisk, span.pieceSizes[std::min<size_t>(d, 1)]);
            reader.pieces.push_back(&piece.bytes);
        }
        if (exePieces) start = set.layout.archiveOffset;
        else EXPECT_EQ(set.disks[0].files.size(), 2u); // the program and the piece
        const Bytes& program = set.disks[0].files[0].bytes;
        const uint32_t block = findSfxConfig(program);
        EXPECT_EQ(getU32(program, block + offsetof(SfxConfigRecord, flags)) &
                      (SFX_FLAG_SPANNED | SFX_FLAG_SPAN_EXE),
                  SFX_FLAG_SPANNED | (exePieces ? SFX_FLAG_SPAN_EXE : 0));
        // The program names the disk it asks for first: the one with the
        // end record and the directory.
        EXPECT_EQ(getU16(program, block + offsetof(SfxConfigRecord, lastDisk)), set.disks.size());
        const Bytes& last = set.disks.back().files.back().bytes;
        EXPECT_EQ(getU32(last, last.size() - 22), ZIP_SIG_END);
        EXPECT_EQ(getU16(last, last.size() - 22 + 4), set.disks.size() - 1);
        EXPECT_EQ(walkSet(reader, start), expected);
        if (::testing::Test::HasFailure()) break;
    }

    // Named as Info-ZIP names a split set, the pieces join into one archive.
    SpanOptions span{{uint32_t(stub.size()) + 3000, 2500}, exePieces};
    const SpannedSet set = buildSpannedSet(stub, archive, settings, span, "SETUP.EXE", nullptr);
    ASSERT_GE(set.disks.size(), 3u);
    for (size_t d = 0; d < set.disks.size(); ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "set.z%02zu", d + 1);
        putFile(dir / "split" / (d + 1 == set.disks.size() ? std::string("set.zip") : name),
                set.disks[d].files.back().bytes);
    }
    const std::string split = (dir / "split").string();
    EXPECT_EQ(shell("cd " + split + " && zip -s 0 set.zip --out joined.zip && unzip -P pw -q joined.zip -d out"), 0);
    EXPECT_EQ(fileBytes(dir / "split" / "out" / "sub" / "noise.bin"), noise);
    EXPECT_EQ(fileBytes(dir / "split" / "out" / "text.txt"), Bytes(text.begin(), text.end()));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pieces, SpannedSets, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "exe" : "zip"); });

// A set is read front to back: a stored entry written to a pipe (flag bit 3,
// no sizes before its data) gets its sizes in the local header and loses its
// descriptor, unless it is encrypted (its password check byte was taken from
// the time because of the descriptor); deflated entries keep theirs.
TEST(SpannedSetEntries, StreamedStoredEntriesAreWrittenWithoutDescriptors) {
    char pattern[] = "/tmp/tolvar-streamed-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    putFile(dir / "src" / "text.txt", Bytes(text.begin(), text.end()));
    putFile(dir / "src" / "t.txt", Bytes{'t'});
    const struct {
        const char* command; // run in src, writes ../in.zip
        const char* password;
        std::map<std::string, bool> keepsDescriptor;
    } cases[] = {
        {PYTHON " -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.stdout.buffer,'w') as z:\n"
                " z.write('text.txt',compress_type=zipfile.ZIP_DEFLATED); z.write('t.txt'); z.write('text.txt','stored.txt')\" | cat > ../in.zip",
         nullptr, {{"text.txt", true}, {"t.txt", false}, {"stored.txt", false}}},
        // Info-ZIP encrypts with descriptors even when it writes to a file,
        // and stores the one-byte file.
        {"zip -q -P pw - text.txt t.txt > ../in.zip",
         "pw", {{"text.txt", true}, {"t.txt", true}}},
    };
    const Bytes stub = stubWithEntryPoint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(shell("cd " + (dir / "src").string() + " && " + c.command), 0);
        const ZipArchive archive = readZipArchive(fileBytes(dir / "in.zip"), "in.zip");
        for (const ZipEntry& e : archive.entries) ASSERT_TRUE(e.flags & ZIP_FLAG_DATA_DESCRIPTOR) << e.name << " is not streamed";
        SpanOptions span{{uint32_t(stub.size()) + 2048, 700}, false};
        std::vector<std::string> notes;
        const SpannedSet set = buildSpannedSet(stub, archive, SfxSettings{}, span, "SETUP.EXE", &notes);
        const size_t dropped = size_t(std::count_if(c.keepsDescriptor.begin(), c.keepsDescriptor.end(),
                                                    [](const auto& k) { return !k.second; }));
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                [](const std::string& n) { return n.find("stored entries with data descriptors") != n.npos; }),
                  dropped ? 1 : 0);
        DiskReader reader;
        for (const SpanDisk& d : set.disks) reader.pieces.push_back(&d.files.back().bytes);
        std::map<std::string, uint16_t> flags;
        walkSet(reader, 0, &flags);
        ASSERT_EQ(flags.size(), c.keepsDescriptor.size());
        for (const auto& [name, keeps] : c.keepsDescriptor)
            EXPECT_EQ((flags[name] & ZIP_FLAG_DATA_DESCRIPTOR) != 0, keeps) << name;
        // The central directory says the same, and the joined set tests clean.
        fs::remove_all(dir / "split");
        for (size_t d = 0; d < set.disks.size(); ++d) {
            char name[32];
            std::snprintf(name, sizeof name, "set.z%02zu", d + 1);
            putFile(dir / "split" / (d + 1 == set.disks.size() ? std::string("set.zip") : name), set.disks[d].files.back().bytes);
        }
        const std::string split = (dir / "split").string();
        const std::string pass = c.password ? std::string(" -P ") + c.password : "";
        ASSERT_EQ(shell("cd " + split + " && zip -s 0 set.zip --out joined.zip && unzip -tq" + pass + " joined.zip"), 0);
        // Central headers are whole within their pieces and follow on from
        // one piece to the next.
        const Bytes& last = set.disks.back().files.back().bytes;
        const size_t end = last.size() - 22;
        Bytes central;
        for (size_t d = getU16(last, end + 6); d < set.disks.size(); ++d) {
            const Bytes& piece = set.disks[d].files.back().bytes;
            central.insert(central.end(), piece.begin() + long(d == getU16(last, end + 6) ? getU32(last, end + 16) : 0), piece.end());
        }
        size_t seen = 0;
        for (size_t at = 0; getU32(central, at) == ZIP_SIG_CENTRAL; ++seen) {
            const std::string name(central.begin() + long(at + 46), central.begin() + long(at + 46 + getU16(central, at + 28)));
            EXPECT_EQ((getU16(central, at + 8) & ZIP_FLAG_DATA_DESCRIPTOR) != 0, c.keepsDescriptor.at(name)) << name;
            at += 46 + getU16(central, at + 28) + getU16(central, at + 30) + getU16(central, at + 32);
        }
        EXPECT_EQ(seen, c.keepsDescriptor.size());
    }
    fs::remove_all(dir);
}

// The program reads its own file as one archive when that file holds an
// end-record signature: disk 1 of a longer set of .EXE pieces ends before
// any such bytes in the entries' data (here those of a stored archive).
TEST(SpannedSetEntries, TheFirstDiskOfExePiecesHoldsNoEndRecordSignature) {
    const Bytes stub = stubWithEntryPoint();
    Bytes inner(3000, 'x');
    const Bytes innerEnd = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    inner.insert(inner.begin() + 1500, innerEnd.begin(), innerEnd.end());
    ZipArchive archive;
    archive.entries.push_back(makeZipEntry("inner.zip", 0, ZIP_METHOD_STORED, 0, 0x21, 0, uint32_t(inner.size()), inner, 0));
    archive.entries.push_back(makeZipEntry("after.txt", 0, ZIP_METHOD_STORED, 0, 0x21, 0, 1, Bytes{'a'}, 0));
    const uint32_t program = alignUp(stub.size(), readPeImage(stub).fileAlignment) + 512;
    SpanOptions span{{program + 2560, 4096}, true};
    const SpannedSet set = buildSpannedSet(stub, archive, SfxSettings{}, span, "SETUP.EXE", nullptr);
    ASSERT_GE(set.disks.size(), 2u);
    const Bytes& first = set.disks[0].files.back().bytes;
    const Bytes tail(first.begin() + set.layout.archiveOffset, first.end());
    EXPECT_EQ(std::search(tail.begin(), tail.end(), innerEnd.begin(), innerEnd.begin() + 4), tail.end());
    DiskReader reader;
    for (const SpanDisk& d : set.disks) reader.pieces.push_back(&d.files.back().bytes);
    const auto entries = walkSet(reader, set.layout.archiveOffset);
    EXPECT_EQ(entries.at("inner.zip"), inner);
}

TEST(SpannedSetOptions, SizesAndRefusals) {
    const Bytes stub = stubWithEntryPoint();
    ZipArchive archive;
    archive.entries.push_back(makeZipEntry(std::string(150, 'n'), 0, ZIP_METHOD_STORED, 0, 0x21, 0, 1, Bytes{'x'}, 0));
    // A local header that no disk can hold whole is refused, not cut.
    const uint32_t program = alignUp(stub.size(), readPeImage(stub).fileAlignment) + 512;
    SpanOptions tooSmall{{program + 60, 100}, false};
    EXPECT_THROW(buildSpannedSet(stub, archive, SfxSettings{}, tooSmall, "A.EXE", nullptr), BuildError);
    SpanOptions noRoom{{100}, true};
    EXPECT_THROW(buildSpannedSet(stub, archive, SfxSettings{}, noRoom, "A.EXE", nullptr), BuildError);
}

} // namespace
