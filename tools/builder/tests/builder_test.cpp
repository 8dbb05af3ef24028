// tolvar-build end to end: real PE32 and PE32+ stubs made by mingw-w64, real
// archives made by Info-ZIP zip, 7-Zip, Java's jar and Python's zipfile (and
// hand-made ones in the forms of writers not at hand), and the outputs
// checked by unzip, 7-Zip, Python's zipfile, objdump, zlib's CRC-32 and the
// stub's own CRC routine, plus a walk of the archive done the way the stub
// does it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "base/bytes.h"
#include "base/crc32.h"
#include "container/stub_check.h"
#include "crypt/traditional.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/fixed_texts.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/session_reset.h"
#include "tools/builder/build_error.h"
#include "tools/builder/entry_compression.h"
#include "tools/builder/folder_archive.h"
#include "tools/builder/options.h"
#include "tools/builder/pe_image.h"
#include "tools/builder/progress_line.h"
#include "tools/builder/run_check.h"
#include "tools/builder/sfx_builder.h"
#include "tools/builder/zip_archive.h"
#include "tools/builder/zip_crypto.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- helpers -------------------------------------------------------------

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text) {
    writeBytes(path, Bytes(text.begin(), text.end()));
}

struct CommandResult {
    int status;
    std::string output;
};

// Runs a shell command; status is the exit code, output stdout and stderr.
CommandResult runCommand(const std::string& command) {
    CommandResult result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quote(const fs::path& path) { return "'" + path.string() + "'"; }

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tolvar-builder-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// The stub build records the linked entry point in the block; the fixture
// stubs are plain links, so the tests do that step here.
Bytes fixtureStub(const char* path) {
    Bytes stub = readBytes(path);
    const uint32_t block = findSfxConfig(stub);
    const PeImage image = readPeImage(stub);
    putU32(stub, block + offsetof(SfxConfigRecord, entryPoint), image.entryPoint);
    return stub;
}

struct StubKind {
    const char* name;
    const char* path;
    bool plus;
};
const StubKind STUBS[] = {{"PE32", FIXTURE_STUB32, false}, {"PE32plus", FIXTURE_STUB64, true}};

// Deterministic file contents: text that compresses, bytes that do not.
std::string sampleText(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the sample text\n";
    return text;
}
Bytes noiseBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(random());
    return b;
}

// A small tree: compressible and incompressible files, an empty file, an
// empty folder, nested folders, a name with spaces.
void makeSourceTree(const fs::path& root) {
    writeText(root / "readme.txt", sampleText(800));
    writeBytes(root / "data" / "noise.bin", noiseBytes(70000, 7));
    writeText(root / "data" / "empty.txt", "");
    writeText(root / "data" / "deep" / "a name with spaces.txt", "spaces\n");
    fs::create_directories(root / "empty folder");
}

// Every regular file under root, by relative path.
std::map<std::string, Bytes> filesUnder(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readBytes(e.path());
    return files;
}

uint32_t fieldOf(const Bytes& file, uint32_t block, size_t offset) { return getU32(file, block + offset); }
#define CONFIG_U32(file, block, field) fieldOf(file, block, offsetof(SfxConfigRecord, field))
#define CONFIG_U16(file, block, field) getU16(file, (block) + offsetof(SfxConfigRecord, field))

// The length of the local record at `at` (header, name, extra field, data
// and the builder's data descriptor) and of the central header there.
uint32_t localRecordLength(const Bytes& file, uint32_t at) {
    const bool descriptor = getU16(file, at + ZIP_LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR;
    return ZIP_LOCAL_HEADER_SIZE + getU16(file, at + ZIP_LOCAL_NAME_LENGTH) +
           getU16(file, at + ZIP_LOCAL_EXTRA_LENGTH) + getU32(file, at + ZIP_LOCAL_COMPRESSED) +
           (descriptor ? ZIP_DESCRIPTOR_SIZE : 0);
}
uint32_t centralRecordLength(const Bytes& file, uint32_t at) {
    return ZIP_CENTRAL_HEADER_SIZE + getU16(file, at + ZIP_CENTRAL_NAME_LENGTH) +
           getU16(file, at + ZIP_CENTRAL_EXTRA_LENGTH) + getU16(file, at + ZIP_CENTRAL_COMMENT_LENGTH);
}

// The stub's walk: from the archive offset, record after record by signature,
// local entries by their local header alone (16 bytes stepped over after
// data with flag bit 3), central headers stepped over, the end record last.
// Returns the offset of the end record it reached, and counts the entries.
uint32_t walkLikeTheStub(const Bytes& file, uint32_t at, int* localCount, int* centralCount) {
    *localCount = *centralCount = 0;
    for (;;) {
        if (at + ZIP_SIGNATURE_SIZE > file.size()) return 0;
        const uint32_t signature = getU32(file, at);
        if (signature == ZIP_SIG_LOCAL) {
            if (getU16(file, at + ZIP_LOCAL_NAME_LENGTH) > MAX_ENTRY_NAME) return 0;
            at += localRecordLength(file, at);
            ++*localCount;
        } else if (signature == ZIP_SIG_CENTRAL) {
            at += centralRecordLength(file, at);
            ++*centralCount;
        } else if (signature == ZIP_SIG_END) {
            return at;
        } else {
            return 0;
        }
    }
}

// An independent PE checksum: 32-bit sum of 16-bit words with the carries
// folded at the end (the field itself zeroed first).
uint32_t referenceChecksum(Bytes file, uint32_t checksumOffset) {
    const uint32_t length = uint32_t(file.size());
    putU32(file, checksumOffset, 0);
    if (file.size() % 2) file.push_back(0);
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) sum += getU16(file, i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum) + length;
}

struct PeSection {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};
std::vector<PeSection> sectionsOf(const Bytes& file) {
    const uint32_t pe = getU32(file, 60);
    const uint16_t count = getU16(file, pe + 6);
    const uint32_t table = pe + 24 + getU16(file, pe + 20);
    std::vector<PeSection> sections;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = table + 40 * i;
        sections.push_back({std::string(reinterpret_cast<const char*>(&file[s]), strnlen(reinterpret_cast<const char*>(&file[s]), 8)),
                            getU32(file, s + 8), getU32(file, s + 12), getU32(file, s + 16),
                            getU32(file, s + 20), getU32(file, s + 36)});
    }
    return sections;
}

ZipArchive folderArchive(const fs::path& root) { return makeFolderArchive(root.string(), nullptr); }

SfxSettings defaultSettings() {
    return parseBuildOptions({"--stub", "s", "--out", "o", "in"}).settings;
}

} // namespace

// ---- the PE rewriting ------------------------------------------------------

enum class CrcMode { SkipHeaders, WholeStub, None };
struct PeCase {
    const StubKind* stub;
    CrcMode crc;
};

class PeRewriting : public ::testing::TestWithParam<PeCase> {};

// The program's own checks on a file the builder wrote, as start-up runs them:
// the stub CRC (0 when accepted, else the abort code) and the entry point.
int32_t programCrcCheck(const fs::path& file, const Bytes& bytes, uint32_t configOffset, bool* entryPointOk) {
    buildCrcTable();
    resetSession();
    std::memcpy(&SfxConfig, bytes.data() + configOffset, sizeof SfxConfig);
    decodeSettings();
    copyText(Session.sfxPath, file.c_str(), PATH_CAPACITY);
    Session.archiveFile = platformOpenRead(Session.sfxPath);
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) checkStubCrc(SfxConfig.archiveOffset, SfxConfig.stubCrc, SfxConfig.marker);
    leaveAbortFrame(&frame);
    if (entryPointOk) *entryPointOk = checkEntryPoint();
    platformClose(Session.archiveFile);
    return code;
}

TEST_P(PeRewriting, AddsThePayloadSectionAndFillsTheBlockWithCrcAndChecksumLast) {
    const PeCase& c = GetParam();
    TempDir dir;
    makeSourceTree(dir / "src");
    const Bytes stub = fixtureStub(c.stub->path);
    const PeImage image = readPeImage(stub);
    ASSERT_EQ(image.plus, c.stub->plus);

    SfxSettings settings = defaultSettings();
    if (c.crc == CrcMode::WholeStub) settings.flags &= ~SFX_FLAG_CRC_SKIP_HEADERS;
    if (c.crc == CrcMode::None) settings.stubCrc = false;
    settings.flags |= SFX_FLAG_OVERWRITE | SFX_FLAG_AUTO;
    settings.headerStrings[HEADER_FOLDER] = ".";
    settings.headerStrings[HEADER_INFO] = "info text";
    settings.headerStrings[HEADER_INTRO] = "Unpack the sample files?";
    settings.headerStrings[HEADER_CAPTION] = "Sample";
    settings.flags |= SFX_FLAG_CAPTION | SFX_FLAG_INTRO_QUERY;
    SfxLayout layout;
    const Bytes out = buildSelfExtractor(stub, folderArchive(dir / "src"), settings, &layout, nullptr);
    writeBytes(dir / "out.exe", out);

    // The section table: the stub's sections as they were, then _tolvar_.
    const auto before = sectionsOf(stub);
    const auto after = sectionsOf(out);
    ASSERT_EQ(after.size(), before.size() + 1);
    const PeSection& last = after.back();
    EXPECT_EQ(last.name, "_tolvar_");
    EXPECT_EQ(last.characteristics, 0x40000040u); // initialised data, read only
    EXPECT_EQ(last.rawPointer, layout.headerTextOffset);
    EXPECT_EQ(last.rawPointer % image.fileAlignment, 0u);
    EXPECT_EQ(last.rawSize % image.fileAlignment, 0u);
    EXPECT_EQ(out.size(), size_t(last.rawPointer) + last.rawSize);
    // The loader maps the first page only: the program reads the archive
    // from its file.
    EXPECT_EQ(last.virtualSize, std::min(layout.endRecordOffset + ZIP_END_RECORD_SIZE - layout.headerTextOffset,
                                         image.sectionAlignment));
    const PeSection& previous = after[after.size() - 2];
    EXPECT_EQ(last.virtualAddress, alignUp(previous.virtualAddress + std::max(previous.virtualSize, previous.rawSize), image.sectionAlignment));
    const uint32_t opt = image.optionalHeader;
    EXPECT_EQ(getU32(out, opt + 56), alignUp(uint64_t(last.virtualAddress) + last.virtualSize, image.sectionAlignment));
    EXPECT_EQ(getU32(out, opt + 8), getU32(stub, opt + 8) + last.rawSize);
    // Zero padding after the end record up to the file alignment.
    for (size_t i = layout.endRecordOffset + ZIP_END_RECORD_SIZE; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;

    // Nothing else of the stub changed: put back the fields the builder owns
    // and the rest must be the stub byte for byte.
    Bytes restored(out.begin(), out.begin() + long(stub.size()));
    const uint32_t pe = getU32(stub, 60);
    auto restore = [&](size_t at, size_t n) { std::copy_n(stub.begin() + long(at), n, restored.begin() + long(at)); };
    restore(pe + 6, 2);                                     // NumberOfSections
    restore(opt + 8, 4);                                    // SizeOfInitializedData
    restore(opt + 56, 4);                                   // SizeOfImage
    restore(opt + 64, 4);                                   // CheckSum
    restore(image.sectionTable + 40 * before.size(), 40);   // the new header
    restore(layout.configOffset, SFX_CONFIG_SIZE);
    EXPECT_TRUE(restored == stub);

    // The configuration block.
    const uint32_t b = layout.configOffset;
    EXPECT_EQ(0, std::memcmp(&out[b], "QRD\x01sfx\x02", 8));
    EXPECT_EQ(CONFIG_U32(out, b, headerTextOffset), layout.headerTextOffset);
    const Bytes headerText = makeHeaderText(settings);
    EXPECT_EQ(CONFIG_U32(out, b, archiveOffset), layout.headerTextOffset + headerText.size());
    EXPECT_TRUE(std::equal(headerText.begin(), headerText.end(), out.begin() + layout.headerTextOffset));
    EXPECT_EQ(getU32(out, CONFIG_U32(out, b, archiveOffset)), ZIP_SIG_LOCAL);
    EXPECT_EQ(getU32(out, CONFIG_U32(out, b, endRecordOffset)), ZIP_SIG_END);
    EXPECT_EQ(CONFIG_U32(out, b, totalBytes), sampleText(800).size() + 70000 + 7);
    const uint32_t expectedFlags = SFX_FLAG_OVERWRITE | SFX_FLAG_AUTO | SFX_FLAG_CAPTION | SFX_FLAG_INTRO_QUERY |
                                   (c.crc == CrcMode::WholeStub ? 0 : SFX_FLAG_CRC_SKIP_HEADERS);
    EXPECT_EQ(CONFIG_U32(out, b, flags), expectedFlags);
    EXPECT_EQ(CONFIG_U16(out, b, complete), 0xFFFF);
    EXPECT_EQ(CONFIG_U32(out, b, reserved44), 8u);
    EXPECT_EQ(CONFIG_U32(out, b, reserved32) | CONFIG_U32(out, b, reserved36) | CONFIG_U32(out, b, reserved48), 0u);
    EXPECT_EQ(CONFIG_U16(out, b, reserved40) | CONFIG_U16(out, b, lastDisk), 0);
    EXPECT_EQ(CONFIG_U32(out, b, entryPoint), getU32(out, pe + 40));

    // The stub CRC, recomputed the way checkStubCrc does, with zlib and with
    // the stub's own CRC code.
    const uint32_t stored = CONFIG_U32(out, b, stubCrc);
    if (c.crc == CrcMode::None) {
        EXPECT_EQ(stored, 0u);
    } else {
        Bytes block(out.begin(), out.begin() + CONFIG_U32(out, b, archiveOffset));
        putU32(block, b + 8, 0);
        const uint32_t start = c.crc == CrcMode::SkipHeaders ? getU32(block, 60) + 248 : 0;
        if (start == 0) {
            // The fields that signing rewrites count as zeros: the checksum
            // and the certificate table's directory entry.
            putU32(block, opt + 64, 0);
            const uint32_t certificate = opt + (c.stub->plus ? 112 : 96) + 4 * 8;
            putU32(block, certificate, 0);
            putU32(block, certificate + 4, 0);
        }
        EXPECT_EQ(stored, uint32_t(crc32(0, block.data() + start, uInt(block.size() - start))));
        buildCrcTable();
        EXPECT_EQ(stored, ~crcUpdateRegister(0xFFFFFFFF, block.data() + start, uint32_t(block.size() - start)));

        // The program's own check accepts the file, and refuses it once the
        // first byte the CRC covers is changed.
        bool entryPointOk = false;
        EXPECT_EQ(programCrcCheck(dir / "out.exe", out, b, &entryPointOk), 0);
        EXPECT_TRUE(hostPlatform.boxes.empty());
        EXPECT_TRUE(entryPointOk);
        Bytes damaged = out;
        damaged[start] ^= 0x01;
        writeBytes(dir / "damaged.exe", damaged);
        EXPECT_EQ(programCrcCheck(dir / "damaged.exe", damaged, b, nullptr), AbortFailed);
        ASSERT_EQ(hostPlatform.boxes.size(), 1u);
        EXPECT_EQ(hostPlatform.boxes[0].text, TEXT_HEADER_CORRUPT);
    }

    // The PE checksum, valid in every mode: the CRC never covers it.
    const uint32_t checksum = getU32(out, opt + 64);
    EXPECT_EQ(checksum, referenceChecksum(out, opt + 64));
    EXPECT_NE(checksum, 0u);

    // Other tools' view: a sound PE file and a sound ZIP archive.
    const CommandResult objdump = runCommand(std::string(OBJDUMP) + " -h " + quote(dir / "out.exe"));
    EXPECT_EQ(objdump.status, 0) << objdump.output;
    EXPECT_NE(objdump.output.find("_tolvar_"), std::string::npos) << objdump.output;
    const CommandResult unzip = runCommand("unzip -tq " + quote(dir / "out.exe"));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
}

void PrintTo(const PeCase& c, std::ostream* os) { *os << c.stub->name << " crc mode " << int(c.crc); }

std::string peCaseName(const ::testing::TestParamInfo<PeCase>& info) {
    const char* modes[] = {"CrcSkipsHeaders", "CrcCoversHeaders", "NoCrc"};
    return std::string(info.param.stub->name) + "_" + modes[int(info.param.crc)];
}

INSTANTIATE_TEST_SUITE_P(BothWidths, PeRewriting,
                         ::testing::Values(PeCase{&STUBS[0], CrcMode::SkipHeaders},
                                           PeCase{&STUBS[0], CrcMode::WholeStub},
                                           PeCase{&STUBS[0], CrcMode::None},
                                           PeCase{&STUBS[1], CrcMode::SkipHeaders},
                                           PeCase{&STUBS[1], CrcMode::WholeStub},
                                           PeCase{&STUBS[1], CrcMode::None}),
                         peCaseName);

TEST(PeChecksum, AgreesWithTheChecksumGnuLdWritesIntoTheFixtureStubs) {
    for (const StubKind& kind : STUBS) {
        const Bytes stub = readBytes(kind.path);
        const uint32_t at = peChecksumOffset(readPeImage(stub));
        ASSERT_NE(getU32(stub, at), 0u) << kind.name << ": ld left no checksum to compare with";
        EXPECT_EQ(peChecksum(stub, at), getU32(stub, at)) << kind.name;
        EXPECT_EQ(peChecksum(stub, at), referenceChecksum(stub, at)) << kind.name;
    }
}

// ---- archives made by other tools ------------------------------------------

struct MakerCase {
    const char* name;
    const char* command; // run inside the source folder; writes ../in.zip
    const char* password;
    bool zip64 = false; // the input holds Zip64 records
};

const MakerCase MAKERS[] = {
    {"InfoZip", "zip -qr ../in.zip .", nullptr},
    {"InfoZipStreamedWithDataDescriptors", "zip -qr - . | cat > ../in.zip", nullptr},
    {"InfoZipEncrypted", "zip -qr -P secret ../in.zip .", "secret"},
    {"InfoZipStoredOnly", "zip -qr -0 ../in.zip .", nullptr},
    // Zip64 records with values that fit in 32 bits: forced, and written by
    // zip for input from a pipe, whose size it cannot know in advance (to a
    // pipe as well, it writes 24-byte descriptors with 8-byte sizes).
    {"InfoZipForcedZip64", "zip -qr -fz ../in.zip .", nullptr, true},
    {"InfoZipZip64ForInputFromAPipe", "zip -qr ../in.zip . && cat readme.txt | zip -q ../in.zip -", nullptr, true},
    {"InfoZipZip64FromPipeToPipe", "cat data/noise.bin | zip -q - - | cat > ../in.zip", nullptr, true},
    {"SevenZip", "7z a -tzip -bd ../in.zip '*' >/dev/null", nullptr},
    // Java's ZipOutputStream streams every deflated entry (flag bit 3, no
    // sizes before the data), as every .jar is written.
    {"JavaJar", "jar cfM ../in.zip .", nullptr},
    {"PythonZipfile",
     PYTHON " -c \"import zipfile,os\nwith zipfile.ZipFile('../in.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
            " for r,ds,fs in os.walk('.'):\n  for n in ds+fs: z.write(os.path.join(r,n))\"",
     nullptr},
    {"PythonZipfileStreamed",
     PYTHON " -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) as z:\n"
            " for r,ds,fs in os.walk('.'):\n  for n in fs: z.write(os.path.join(r,n))\" | cat > ../in.zip",
     nullptr},
    // Stored entries streamed: their end is known from the directory alone.
    {"PythonZipfileStreamedStored",
     PYTHON " -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.stdout.buffer,'w') as z:\n"
            " for r,ds,fs in os.walk('.'):\n  for n in fs: z.write(os.path.join(r,n))\" | cat > ../in.zip",
     nullptr},
    // Streamed with a local Zip64 field (zeros) and 24-byte descriptors.
    {"PythonZipfileStreamedZip64",
     PYTHON " -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) as z:\n"
            " for r,ds,fs in os.walk('.'):\n  for n in fs:\n   with z.open(os.path.join(r,n)[2:],'w',force_zip64=True) as f:"
            " f.write(open(os.path.join(r,n),'rb').read())\" | cat > ../in.zip",
     nullptr, true},
};

void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.name; }

// The Zip64 records that are dropped: no Zip64 end record or locator, and
// no Zip64 field in any local or central header.
void expectNoZip64(const Bytes& file, uint32_t archiveOffset) {
    const auto has = [&](uint32_t signature) {
        for (size_t at = archiveOffset; at + ZIP_SIGNATURE_SIZE <= file.size(); ++at)
            if (getU32(file, at) == signature) return true;
        return false;
    };
    EXPECT_FALSE(has(ZIP_SIG_ZIP64_LOCATOR)) << "a Zip64 locator is left";
    EXPECT_FALSE(has(ZIP_SIG_ZIP64_END)) << "a Zip64 end record is left";
    const uint32_t end = uint32_t(file.size() - ZIP_END_RECORD_SIZE - getU16(file, file.size() - 2));
    const auto extraIds = [&](size_t at, size_t length) {
        std::vector<uint16_t> ids;
        for (size_t p = at; p + ZIP_EXTRA_HEADER_SIZE <= at + length; p += ZIP_EXTRA_HEADER_SIZE + getU16(file, p + 2))
            ids.push_back(getU16(file, p));
        return ids;
    };
    for (uint32_t at = archiveOffset; getU32(file, at) == ZIP_SIG_LOCAL;) {
        const uint16_t nameLength = getU16(file, at + ZIP_LOCAL_NAME_LENGTH);
        for (uint16_t id : extraIds(at + ZIP_LOCAL_HEADER_SIZE + nameLength, getU16(file, at + ZIP_LOCAL_EXTRA_LENGTH)))
            EXPECT_NE(id, ZIP_EXTRA_ZIP64) << "local at " << at;
        EXPECT_NE(getU32(file, at + ZIP_LOCAL_COMPRESSED), ZIP64_MARK);
        at += localRecordLength(file, at);
    }
    for (uint32_t at = getU32(file, end + ZIP_END_DIRECTORY_OFFSET); getU32(file, at) == ZIP_SIG_CENTRAL;) {
        const uint16_t nameLength = getU16(file, at + ZIP_CENTRAL_NAME_LENGTH);
        for (uint16_t id :
             extraIds(at + ZIP_CENTRAL_HEADER_SIZE + nameLength, getU16(file, at + ZIP_CENTRAL_EXTRA_LENGTH)))
            EXPECT_NE(id, ZIP_EXTRA_ZIP64) << "central at " << at;
        EXPECT_NE(getU32(file, at + ZIP_CENTRAL_COMPRESSED), ZIP64_MARK);
        EXPECT_NE(getU32(file, at + ZIP_CENTRAL_UNCOMPRESSED), ZIP64_MARK);
        EXPECT_NE(getU16(file, at + ZIP_CENTRAL_VERSION_NEEDED), ZIP_VERSION_ZIP64) << "still claims to need Zip64";
        at += centralRecordLength(file, at);
    }
}

// The three independent readers accept the self-extractor's archive, and
// unzip takes out of it exactly what it takes out of the input.
void expectSameArchiveAs(const TempDir& dir, const fs::path& input, const fs::path& output, const char* password) {
    const std::string pass = password ? std::string(" -P ") + password : "";
    const CommandResult unzipTest = runCommand("unzip -tq" + pass + " " + quote(output));
    EXPECT_EQ(unzipTest.status, 0) << unzipTest.output;
    const CommandResult pythonTest = runCommand(
        std::string(PYTHON) + " -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n" +
        (password ? "z.setpassword(b'" + std::string(password) + "')\n" : "") +
        "r=z.testzip()\nsys.exit(r is not None)\" " + quote(output));
    EXPECT_EQ(pythonTest.status, 0) << pythonTest.output;
    const CommandResult sevenZipTest = runCommand("7z t -bd -p" + std::string(password ? password : "") + " " + quote(output));
    EXPECT_EQ(sevenZipTest.status, 0) << sevenZipTest.output;
    fs::remove_all(dir / "x");
    fs::remove_all(dir / "reference");
    const CommandResult extracted = runCommand("unzip -q" + pass + " " + quote(output) + " -d " + quote(dir / "x"));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    const CommandResult reference = runCommand("unzip -q" + pass + " " + quote(input) + " -d " + quote(dir / "reference"));
    ASSERT_EQ(reference.status, 0) << reference.output;
    EXPECT_EQ(filesUnder(dir / "x"), filesUnder(dir / "reference"));
    EXPECT_FALSE(filesUnder(dir / "x").empty());
}

class ArchiveFromTool : public ::testing::TestWithParam<MakerCase> {};

TEST_P(ArchiveFromTool, IsRebasedIntoAValidZipThatTheStubCanWalk) {
    const MakerCase& c = GetParam();
    TempDir dir;
    makeSourceTree(dir / "src");
    const CommandResult made = runCommand("cd " + quote(dir / "src") + " && " + c.command);
    ASSERT_EQ(made.status, 0) << made.output;

    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB64));
    const CommandResult rebuilt = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                             " --out " + quote(dir / "out.exe") + " " + quote(dir / "in.zip"));
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
    EXPECT_EQ(rebuilt.output.find("were written again without Zip64") != std::string::npos, c.zip64) << rebuilt.output;
    const Bytes out = readBytes(dir / "out.exe");
    expectSameArchiveAs(dir, dir / "in.zip", dir / "out.exe", c.password);

    const uint32_t block = findSfxConfig(out);
    int locals, centrals;
    EXPECT_EQ(walkLikeTheStub(out, CONFIG_U32(out, block, archiveOffset), &locals, &centrals),
              CONFIG_U32(out, block, endRecordOffset));
    const uint32_t end = CONFIG_U32(out, block, endRecordOffset);
    EXPECT_EQ(locals, getU16(out, end + 10));
    EXPECT_EQ(centrals, locals);
    expectNoZip64(out, CONFIG_U32(out, block, archiveOffset));
    uint64_t total = 0;
    for (const auto& [name, bytes] : filesUnder(dir / "reference")) total += bytes.size();
    EXPECT_EQ(CONFIG_U32(out, block, totalBytes), total);
    EXPECT_EQ((CONFIG_U32(out, block, flags) & SFX_FLAG_PASSWORD) != 0, c.password != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Makers, ArchiveFromTool, ::testing::ValuesIn(MAKERS),
                         [](const ::testing::TestParamInfo<MakerCase>& p) { return std::string(p.param.name); });

// A data descriptor written without its signature (12 bytes) is written
// again with it, since the stub steps over exactly 16 bytes.
TEST(ArchiveRecords, DataDescriptorWithoutSignatureIsWrittenInTheSixteenByteForm) {
    const std::string name = "a.txt", content = "hello, world\n";
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
    Bytes zip;
    appendU32(zip, ZIP_SIG_LOCAL);
    for (uint16_t v : {uint16_t(10), uint16_t(8), uint16_t(0), uint16_t(0), uint16_t(0x21)}) appendU16(zip, v);
    for (int i = 0; i < 3; ++i) appendU32(zip, 0);
    appendU16(zip, uint16_t(name.size()));
    appendU16(zip, 0);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), content.begin(), content.end());
    for (uint32_t v : {crc, uint32_t(content.size()), uint32_t(content.size())}) appendU32(zip, v);
    const uint32_t central = uint32_t(zip.size());
    appendU32(zip, ZIP_SIG_CENTRAL);
    for (uint16_t v : {uint16_t(20), uint16_t(10), uint16_t(8), uint16_t(0), uint16_t(0), uint16_t(0x21)}) appendU16(zip, v);
    for (uint32_t v : {crc, uint32_t(content.size()), uint32_t(content.size())}) appendU32(zip, v);
    for (uint16_t v : {uint16_t(name.size()), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0)}) appendU16(zip, v);
    appendU32(zip, 0);
    appendU32(zip, 0);
    zip.insert(zip.end(), name.begin(), name.end());
    const uint32_t end = uint32_t(zip.size());
    appendU32(zip, ZIP_SIG_END);
    for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(1), uint16_t(1)}) appendU16(zip, v);
    appendU32(zip, end - central);
    appendU32(zip, central);
    appendU16(zip, 0);

    TempDir dir;
    writeBytes(dir / "in.zip", zip);
    ASSERT_EQ(runCommand("unzip -tq " + quote(dir / "in.zip")).status, 0) << "hand-made input is unsound";
    const Bytes out = buildSelfExtractor(fixtureStub(FIXTURE_STUB32), readZipArchive(zip, "in.zip"),
                                         defaultSettings(), nullptr, nullptr);
    writeBytes(dir / "out.exe", out);
    const uint32_t block = findSfxConfig(out);
    const uint32_t first = CONFIG_U32(out, block, archiveOffset);
    EXPECT_EQ(getU32(out, first + ZIP_LOCAL_CRC), crc) << "the local header carries the CRC";
    EXPECT_EQ(getU32(out, first + ZIP_LOCAL_COMPRESSED), content.size()) << "and the sizes";
    const size_t descriptor = first + ZIP_LOCAL_HEADER_SIZE + name.size() + content.size();
    EXPECT_EQ(getU32(out, descriptor), ZIP_SIG_DESCRIPTOR);
    int locals, centrals;
    EXPECT_EQ(walkLikeTheStub(out, first, &locals, &centrals), CONFIG_U32(out, block, endRecordOffset));
    const CommandResult unzip = runCommand("unzip -tq " + quote(dir / "out.exe"));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
}

// ---- hand-made archives -------------------------------------------------------

// The record forms of writers not at hand (Go's archive/zip, .NET, old
// streaming writers, Zip64 writers), built byte by byte.
enum class Descriptor { None, Signed, Unsigned, SignedWide, UnsignedWide };
struct HandEntry {
    std::string name, content;
    bool deflate = false;
    Descriptor descriptor = Descriptor::None; // not None: streamed, flag bit 3, no sizes before the data
    bool zip64Local = false;   // sizes marked, a Zip64 field in the local header
    bool zip64LocalCompressedOnly = false; // with zip64Local: only the compressed size marked and in the field
    bool zip64Central = false; // sizes and offset marked, a Zip64 field in the central header
    bool listed = true;        // false: left out of the central directory
    uint64_t claimedSize = 0;  // not 0: the uncompressed size the central Zip64 field claims
};
struct HandArchive {
    Bytes bytes;
    std::vector<size_t> central; // offsets of the central headers
    size_t zip64End = 0;         // offset of the Zip64 end record (0: none)
};

HandArchive handMadeZip(const std::vector<HandEntry>& entries, bool zip64End) {
    HandArchive a;
    Bytes& z = a.bytes;
    struct Written { uint32_t crc, compressed, uncompressed, offset; };
    std::vector<Written> written;
    for (const HandEntry& e : entries) {
        const Bytes plain(e.content.begin(), e.content.end());
        const Bytes data = e.deflate ? deflateRaw(plain) : plain;
        const Written w{uint32_t(crc32(0, plain.data(), uInt(plain.size()))), uint32_t(data.size()),
                        uint32_t(plain.size()), uint32_t(z.size())};
        written.push_back(w);
        const bool streamed = e.descriptor != Descriptor::None;
        appendU32(z, ZIP_SIG_LOCAL);
        for (uint16_t v : {e.zip64Local ? ZIP_VERSION_ZIP64 : ZIP_VERSION_20,
                           streamed ? ZIP_FLAG_DATA_DESCRIPTOR : uint16_t(0),
                           e.deflate ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED, uint16_t(0x6000), uint16_t(0x5A8D)})
            appendU16(z, v);
        const bool oneMark = e.zip64Local && e.zip64LocalCompressedOnly;
        appendU32(z, streamed ? 0 : w.crc);
        appendU32(z, e.zip64Local ? ZIP64_MARK : streamed ? 0 : w.compressed);
        appendU32(z, e.zip64Local && !oneMark ? ZIP64_MARK : streamed ? 0 : w.uncompressed);
        appendU16(z, uint16_t(e.name.size()));
        appendU16(z, !e.zip64Local ? 0 : oneMark ? 12 : 20);
        z.insert(z.end(), e.name.begin(), e.name.end());
        if (oneMark) {
            appendU16(z, ZIP_EXTRA_ZIP64);
            appendU16(z, 8);
            appendU32(z, streamed ? 0 : w.compressed), appendU32(z, 0);
        } else if (e.zip64Local) {
            appendU16(z, ZIP_EXTRA_ZIP64);
            appendU16(z, 16);
            for (uint32_t v : {streamed ? 0 : w.uncompressed, streamed ? 0 : w.compressed}) appendU32(z, v), appendU32(z, 0);
        }
        z.insert(z.end(), data.begin(), data.end());
        if (e.descriptor == Descriptor::Signed || e.descriptor == Descriptor::SignedWide) appendU32(z, ZIP_SIG_DESCRIPTOR);
        if (streamed) appendU32(z, w.crc);
        for (uint32_t v : {w.compressed, w.uncompressed}) {
            if (streamed) appendU32(z, v);
            if (e.descriptor == Descriptor::SignedWide || e.descriptor == Descriptor::UnsignedWide) appendU32(z, 0);
        }
    }
    const size_t centralStart = z.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const HandEntry& e = entries[i];
        const Written& w = written[i];
        if (!e.listed) continue;
        a.central.push_back(z.size());
        appendU32(z, ZIP_SIG_CENTRAL);
        for (uint16_t v : {uint16_t(0x0314), e.zip64Central ? ZIP_VERSION_ZIP64 : ZIP_VERSION_20,
                           e.descriptor != Descriptor::None ? ZIP_FLAG_DATA_DESCRIPTOR : uint16_t(0),
                           e.deflate ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED, uint16_t(0x6000), uint16_t(0x5A8D)})
            appendU16(z, v);
        appendU32(z, w.crc);
        appendU32(z, e.zip64Central ? ZIP64_MARK : w.compressed);
        appendU32(z, e.zip64Central ? ZIP64_MARK : w.uncompressed);
        for (uint16_t v : {uint16_t(e.name.size()), uint16_t(e.zip64Central ? 28 : 0), uint16_t(0), uint16_t(0), uint16_t(0)})
            appendU16(z, v);
        appendU32(z, 0x81A40000);
        appendU32(z, e.zip64Central ? ZIP64_MARK : w.offset);
        z.insert(z.end(), e.name.begin(), e.name.end());
        if (e.zip64Central) {
            appendU16(z, ZIP_EXTRA_ZIP64);
            appendU16(z, 24);
            const uint64_t uncompressed = e.claimedSize ? e.claimedSize : w.uncompressed;
            for (uint64_t v : {uncompressed, uint64_t(w.compressed), uint64_t(w.offset)})
                appendU32(z, uint32_t(v)), appendU32(z, uint32_t(v >> 32));
        }
    }
    const size_t centralSize = z.size() - centralStart;
    const uint16_t count = uint16_t(a.central.size());
    if (zip64End) {
        a.zip64End = z.size();
        appendU32(z, ZIP_SIG_ZIP64_END);
        appendU32(z, 44), appendU32(z, 0);
        appendU16(z, ZIP_VERSION_ZIP64), appendU16(z, ZIP_VERSION_ZIP64);
        appendU32(z, 0), appendU32(z, 0);
        for (uint64_t v : {uint64_t(count), uint64_t(count), uint64_t(centralSize), uint64_t(centralStart)})
            appendU32(z, uint32_t(v)), appendU32(z, uint32_t(v >> 32));
        appendU32(z, ZIP_SIG_ZIP64_LOCATOR);
        appendU32(z, 0);
        appendU32(z, uint32_t(a.zip64End)), appendU32(z, 0);
        appendU32(z, 1);
    }
    appendU32(z, ZIP_SIG_END);
    for (uint16_t v : {uint16_t(0), uint16_t(0), zip64End ? ZIP64_MARK16 : count, zip64End ? ZIP64_MARK16 : count})
        appendU16(z, v);
    appendU32(z, zip64End ? ZIP64_MARK : uint32_t(centralSize));
    appendU32(z, zip64End ? ZIP64_MARK : uint32_t(centralStart));
    appendU16(z, 0);
    return a;
}

struct HandCase {
    const char* name;
    std::vector<HandEntry> entries;
    bool zip64End;
};

HandEntry textEntry(const std::string& name, bool deflate, Descriptor descriptor, bool zip64 = false) {
    HandEntry e;
    e.name = name;
    e.content = sampleText(40) + name;
    e.deflate = deflate;
    e.descriptor = descriptor;
    e.zip64Local = e.zip64Central = zip64;
    return e;
}

const HandCase HAND_CASES[] = {
    // Go's archive/zip: every file streamed, descriptors with their signature.
    {"GoStyleStreamed", {textEntry("a.txt", true, Descriptor::Signed), textEntry("dir/b.txt", true, Descriptor::Signed),
                         textEntry("c.bin", false, Descriptor::Signed)}, false},
    {"DescriptorsWithoutSignature", {textEntry("a.txt", true, Descriptor::Unsigned), textEntry("b.txt", false, Descriptor::Unsigned),
                                     textEntry("c.txt", true, Descriptor::None)}, false},
    {"Zip64WithSmallValues", {textEntry("a.txt", true, Descriptor::None, true), textEntry("b.txt", false, Descriptor::None, true)}, true},
    {"Zip64Streamed", {textEntry("a.txt", true, Descriptor::SignedWide, true), textEntry("b.txt", false, Descriptor::UnsignedWide, true),
                       textEntry("c.txt", true, Descriptor::Signed)}, true},
    {"Zip64EndRecordOnly", {textEntry("a.txt", true, Descriptor::None), textEntry("b.txt", false, Descriptor::Signed)}, true},
    // The format stores in a Zip64 field only the values its header marks;
    // one writer marks the compressed size alone, in the local header only.
    {"Zip64LocalFieldWithTheMarkedSizeOnly",
     {[] {
          HandEntry e = textEntry("a.txt", true, Descriptor::None);
          e.zip64Local = e.zip64LocalCompressedOnly = true;
          return e;
      }(),
      textEntry("b.txt", false, Descriptor::None)},
     false},
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class HandMadeArchive : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMadeArchive, IsWrittenAgainInTheFormEveryReaderTakes) {
    const HandCase& c = GetParam();
    TempDir dir;
    const HandArchive input = handMadeZip(c.entries, c.zip64End);
    writeBytes(dir / "in.zip", input.bytes);
    ASSERT_EQ(runCommand("unzip -tq " + quote(dir / "in.zip")).status, 0) << "hand-made input is unsound";
    std::vector<std::string> notes;
    const Bytes out = buildSelfExtractor(fixtureStub(FIXTURE_STUB32), readZipArchive(input.bytes, "in.zip", &notes),
                                         defaultSettings(), nullptr, nullptr);
    writeBytes(dir / "out.exe", out);
    bool entryPointOk = false;
    EXPECT_EQ(programCrcCheck(dir / "out.exe", out, findSfxConfig(out), &entryPointOk), 0);
    EXPECT_TRUE(entryPointOk);
    expectSameArchiveAs(dir, dir / "in.zip", dir / "out.exe", nullptr);
    for (const HandEntry& e : c.entries) {
        const Bytes got = readBytes(dir / "x" / e.name);
        EXPECT_EQ(std::string(got.begin(), got.end()), e.content) << e.name;
    }
    const uint32_t block = findSfxConfig(out);
    const uint32_t first = CONFIG_U32(out, block, archiveOffset);
    int locals, centrals;
    EXPECT_EQ(walkLikeTheStub(out, first, &locals, &centrals), CONFIG_U32(out, block, endRecordOffset));
    EXPECT_EQ(size_t(locals), c.entries.size());
    expectNoZip64(out, first);
    // The local header of a streamed entry carries the directory's CRC and
    // sizes, and its descriptor the 16-byte form with the signature.
    uint32_t at = first;
    for (const HandEntry& e : c.entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size())));
        EXPECT_EQ(getU32(out, at + ZIP_LOCAL_CRC), crc) << e.name;
        EXPECT_EQ(getU32(out, at + ZIP_LOCAL_UNCOMPRESSED), e.content.size()) << e.name;
        const uint32_t dataEnd = at + ZIP_LOCAL_HEADER_SIZE + getU16(out, at + ZIP_LOCAL_NAME_LENGTH) +
                                 getU16(out, at + ZIP_LOCAL_EXTRA_LENGTH) + getU32(out, at + ZIP_LOCAL_COMPRESSED);
        EXPECT_EQ((getU16(out, at + ZIP_LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) != 0, e.descriptor != Descriptor::None)
            << e.name;
        if (e.descriptor != Descriptor::None) {
            EXPECT_EQ(getU32(out, dataEnd), ZIP_SIG_DESCRIPTOR) << e.name;
            EXPECT_EQ(getU32(out, dataEnd + ZIP_DESCRIPTOR_CRC), crc) << e.name;
        }
        at = dataEnd + (e.descriptor != Descriptor::None ? ZIP_DESCRIPTOR_SIZE : 0);
    }
    const bool zip64 = c.zip64End || std::any_of(c.entries.begin(), c.entries.end(), [](const HandEntry& e) {
                           return e.zip64Local || e.zip64Central;
                       });
    EXPECT_EQ(notes.size(), zip64 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, HandMadeArchive, ::testing::ValuesIn(HAND_CASES),
                         [](const ::testing::TestParamInfo<HandCase>& p) { return std::string(p.param.name); });

// An entry the central directory does not list is what listings do not
// show; it is left out, with a note, so that the self-extractor holds
// exactly what unzip -l shows.
TEST(ArchiveRecords, EntryHiddenFromTheCentralDirectoryIsLeftOut) {
    HandEntry hidden = textEntry("hidden.txt", false, Descriptor::None);
    hidden.content = "HIDDEN-PAYLOAD";
    hidden.listed = false;
    const HandArchive input = handMadeZip({textEntry("a.txt", true, Descriptor::None), hidden,
                                           textEntry("b.txt", false, Descriptor::Signed)}, false);
    std::vector<std::string> notes;
    const ZipArchive archive = readZipArchive(input.bytes, "in.zip", &notes);
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[0].name, "a.txt");
    EXPECT_EQ(archive.entries[1].name, "b.txt");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(std::to_string(30 + 10 + 14) + " bytes between the entries are not listed"), std::string::npos)
        << notes[0];
    const Bytes out = buildSelfExtractor(fixtureStub(FIXTURE_STUB32), archive, defaultSettings(), nullptr, nullptr);
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text.find("HIDDEN-PAYLOAD"), std::string::npos);
    EXPECT_EQ(text.find("hidden.txt"), std::string::npos);
}

// ---- refusals ---------------------------------------------------------------

// Each case prepares its inputs in dir (the prepared stub is dir/stub.exe, the
// sample tree dir/src) and returns the arguments; the tool must fail with the
// message and leave neither an output nor a temporary file behind.
struct RefusalCase {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;
    const char* message;
};

std::string stubArg(const TempDir& d) { return "--stub " + quote(d / "stub.exe"); }
std::string zipOf(const TempDir& d, const std::string& command) {
    EXPECT_EQ(runCommand("cd " + quote(d / "src") + " && " + command).status, 0) << command;
    return quote(d / "in.zip");
}
std::string mutatedStub(const TempDir& d, const std::function<void(Bytes&)>& change) {
    Bytes stub = fixtureStub(FIXTURE_STUB32);
    change(stub);
    writeBytes(d / "bad.exe", stub);
    return "--stub " + quote(d / "bad.exe");
}
std::string mutatedZip(const TempDir& d, const std::function<void(Bytes&)>& change) {
    zipOf(d, "zip -qr ../in.zip .");
    Bytes zip = readBytes(d / "in.zip");
    change(zip);
    writeBytes(d / "in.zip", zip);
    return quote(d / "in.zip");
}
std::string handMadeFile(const TempDir& d, const Bytes& zip) {
    writeBytes(d / "in.zip", zip);
    return quote(d / "in.zip");
}
std::string text(size_t n) { return "'" + std::string(n, 'x') + "'"; }

// An archive of the given entries, written record by record; the reader
// under test sees it as a file like any other.
std::string archiveOf(const TempDir& d, std::vector<ZipEntry> entries, const Bytes& comment = {}) {
    ZipArchive a;
    a.entries = std::move(entries);
    a.comment = comment;
    return handMadeFile(d, writeZipArchive(a, 0, nullptr));
}
// A stored entry as a writer would make it, with the given extra field in
// both records; the sizes and CRC declared may be set apart from the data.
ZipEntry entryOf(const std::string& name, const std::string& content, const Bytes& extra = {}, uint16_t flags = 0) {
    const Bytes data(content.begin(), content.end());
    return makeZipEntry(name, flags, ZIP_METHOD_STORED, 0x6000, 0x5A8D, uint32_t(crc32(0, data.data(), uInt(data.size()))),
                        uint32_t(data.size()), data, 0, extra, extra);
}
// A Unicode Path field that names the entry `unicode`, tied to its stored
// name by the CRC.
Bytes unicodePath(const std::string& stored, const std::string& unicode) {
    Bytes field;
    appendU16(field, 0x7075);
    appendU16(field, uint16_t(5 + unicode.size()));
    field.push_back(1);
    appendU32(field, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size()))));
    field.insert(field.end(), unicode.begin(), unicode.end());
    return field;
}
// The zip Info-ZIP makes of the source tree, with a second directory and end
// record (listing hidden.txt, whose local record it holds too) as its comment.
Bytes directoryInTheComment(const TempDir& d) {
    zipOf(d, "zip -qr ../in.zip .");
    Bytes zip = readBytes(d / "in.zip");
    ZipArchive fake;
    fake.entries.push_back(entryOf("hidden.txt", "evil"));
    Bytes comment = writeZipArchive(fake, uint32_t(zip.size()), nullptr);
    putU16(zip, zip.size() - 2, uint16_t(comment.size()));
    zip.insert(zip.end(), comment.begin(), comment.end());
    return zip;
}

const RefusalCase REFUSALS[] = {
    // What 32-bit records cannot hold, claimed by crafted Zip64 records.
    {"EntryOf4GiBOrMore",
     [](const TempDir& d) {
         HandEntry big = textEntry("big.txt", true, Descriptor::None, true);
         big.claimedSize = 5ull << 30;
         return stubArg(d) + " " + handMadeFile(d, handMadeZip({textEntry("a.txt", true, Descriptor::None), big}, true).bytes);
     },
     "entry 'big.txt': 5368709120 bytes, 4 GiB or more; the self-extractor reads only 32-bit ZIP records"},
    {"ArchiveOf4GiBOrMore",
     [](const TempDir& d) {
         HandArchive a = handMadeZip({textEntry("a.txt", true, Descriptor::None, true)}, true);
         putU32(a.bytes, a.zip64End + 48 + 4, 1); // the directory 4 GiB further on
         return stubArg(d) + " " + handMadeFile(d, a.bytes);
     },
     "archive of 4 GiB or more (its central directory ends at byte 4294967"},
    {"MoreThan65534Entries",
     [](const TempDir& d) {
         HandArchive a = handMadeZip({textEntry("a.txt", true, Descriptor::None)}, true);
         for (size_t field : {24, 32}) putU32(a.bytes, a.zip64End + field, 70000);
         return stubArg(d) + " " + handMadeFile(d, a.bytes);
     },
     "70000 entries; the self-extractor holds at most 65,534"},
    {"EntryHiddenInAnotherEntrysData",
     [](const TempDir& d) {
         // a.bin holds a whole local record of b.txt; the directory points
         // into a.bin's data for b.txt.
         const HandArchive inner = handMadeZip({textEntry("b.txt", false, Descriptor::None)}, false);
         HandEntry outer = textEntry("a.bin", false, Descriptor::None);
         outer.content.assign(inner.bytes.begin(), inner.bytes.begin() + long(inner.central[0]));
         HandArchive a = handMadeZip({outer, textEntry("b.txt", false, Descriptor::None)}, false);
         putU32(a.bytes, a.central[1] + 42, 30 + 5);
         return stubArg(d) + " " + handMadeFile(d, a.bytes);
     },
     "entries 'a.bin' and 'b.txt' overlap"},
    {"LocalHeaderDisagreesWithTheDirectory",
     [](const TempDir& d) {
         HandArchive a = handMadeZip({textEntry("a.txt", true, Descriptor::None), textEntry("b.txt", false, Descriptor::Signed)}, false);
         a.bytes[getU32(a.bytes, a.central[1] + ZIP_CENTRAL_LOCAL_OFFSET) + ZIP_LOCAL_HEADER_SIZE] = 'c'; // c.txt
         return stubArg(d) + " " + handMadeFile(d, a.bytes);
     },
     "entry 'b.txt': local header and central directory disagree"},
    {"DamagedZip64Field",
     [](const TempDir& d) {
         HandArchive a = handMadeZip({textEntry("a.txt", true, Descriptor::None, true)}, false);
         // The Zip64 field holds one of the three values it must.
         putU16(a.bytes, a.central[0] + ZIP_CENTRAL_HEADER_SIZE + 5 + 2, 8);
         putU16(a.bytes, a.central[0] + ZIP_CENTRAL_EXTRA_LENGTH, 12);
         return stubArg(d) + " " + handMadeFile(d, a.bytes);
     },
     "entry 'a.txt': damaged Zip64 extra field"},
    {"FolderNameNotUtf8",
     [](const TempDir& d) {
         writeText(d / "src" / "caf\xE9.txt", "latin-1 name");
         return stubArg(d) + " " + quote(d / "src");
     },
     "the name is not UTF-8"},
    {"LzmaMethod", [](const TempDir& d) { return stubArg(d) + " " + zipOf(d, "7z a -tzip -mm=LZMA -bd ../in.zip '*' >/dev/null"); },
     "compression method 14"},
    {"NameOver200InArchive",
     [](const TempDir& d) {
         return stubArg(d) + " " + zipOf(d, PYTHON " -c \"import zipfile\nzipfile.ZipFile('../in.zip','w').writestr('n'*201,'x')\"");
     },
     "name of 201 characters"},
    {"NameOver200InFolder",
     [](const TempDir& d) {
         writeText(d / "src" / std::string(120, 'a') / std::string(80, 'b'), "x");
         return stubArg(d) + " " + quote(d / "src");
     },
     "name of 201 characters"},
    {"FolderEntryWithData",
     [](const TempDir& d) {
         return stubArg(d) + " " + zipOf(d, PYTHON " -c \"import zipfile\nzipfile.ZipFile('../in.zip','w').writestr(zipfile.ZipInfo('dir/'),'data')\"");
     },
     "a folder entry that holds data"},
    {"NameClimbingOutOfTheFolder",
     [](const TempDir& d) {
         return stubArg(d) + " " + zipOf(d, PYTHON " -c \"import zipfile\nzipfile.ZipFile('../in.zip','w').writestr('a/../../evil.txt','x')\"");
     },
     "leads outside the Unzip-to folder"},
    {"NameWithDrive",
     [](const TempDir& d) {
         return stubArg(d) + " " + zipOf(d, PYTHON " -c \"import zipfile\nzipfile.ZipFile('../in.zip','w').writestr('C:evil.txt','x')\"");
     },
     "leads outside the Unzip-to folder"},
    {"SplitArchive",
     [](const TempDir& d) {
         return stubArg(d) + " " + mutatedZip(d, [](Bytes& z) {
             putU16(z, z.size() - ZIP_END_RECORD_SIZE + ZIP_END_THIS_DISK, 1);
         });
     },
     "split or spanned"},
    {"Zip64LocatorWithoutItsEndRecord",
     [](const TempDir& d) {
         return stubArg(d) + " " + mutatedZip(d, [](Bytes& z) {
             Bytes locator(ZIP64_LOCATOR_SIZE, 0);
             putU32(locator, 0, ZIP_SIG_ZIP64_LOCATOR);
             z.insert(z.end() - ZIP_END_RECORD_SIZE, locator.begin(), locator.end());
         });
     },
     "the Zip64 end record its locator points to is missing"},
    {"Zip64LocatorPointingPastTheEndOfMemory",
     [](const TempDir& d) {
         return stubArg(d) + " " + mutatedZip(d, [](Bytes& z) {
             Bytes locator(ZIP64_LOCATOR_SIZE, 0xFF);
             putU32(locator, 0, ZIP_SIG_ZIP64_LOCATOR);
             putU32(locator, ZIP64_LOCATOR_END_DISK, 0);
             putU32(locator, ZIP64_LOCATOR_DISKS, 1);
             z.insert(z.end() - ZIP_END_RECORD_SIZE, locator.begin(), locator.end());
         });
     },
     "the Zip64 end record its locator points to is missing"},
    {"StrongEncryption",
     [](const TempDir& d) {
         return stubArg(d) + " " + mutatedZip(d, [](Bytes& z) {
             const uint32_t central = getU32(z, z.size() - ZIP_END_RECORD_SIZE + ZIP_END_DIRECTORY_OFFSET);
             putU16(z, central + ZIP_CENTRAL_FLAGS,
                    uint16_t(getU16(z, central + ZIP_CENTRAL_FLAGS) | ZIP_FLAG_STRONG_ENCRYPTION | ZIP_FLAG_ENCRYPTED));
         });
     },
     "strong encryption"},
    {"EndRecordNeitherEndingTheFileNorAfterItsDirectory",
     [](const TempDir& d) {
         return stubArg(d) + " " + mutatedZip(d, [](Bytes& z) {
             const size_t end = z.size() - ZIP_END_RECORD_SIZE;
             // The directory one byte longer.
             putU32(z, end + ZIP_END_DIRECTORY_SIZE, getU32(z, end + ZIP_END_DIRECTORY_SIZE) + 1);
             z.push_back(0);
         });
     },
     "damaged archive (no end-of-central-directory record ends the file or stands right after its central directory)"},
    // Readers take the last end record of the file: one hidden in the
    // comment would make them list other entries than the program unpacks.
    {"EndRecordInTheComment", [](const TempDir& d) { return stubArg(d) + " " + handMadeFile(d, directoryInTheComment(d)); },
     "the archive's comment holds another end-of-central-directory record"},
    {"EndRecordSignatureInTheComment",
     [](const TempDir& d) {
         const Bytes comment = {'s', 'e', 'e', ' ', 'P', 'K', 5, 6, '!'};
         return stubArg(d) + " " + archiveOf(d, {entryOf("a.txt", "a")}, comment);
     },
     "the archive's comment holds another end-of-central-directory record"},
    {"EndRecordNamingAnotherDirectory",
     [](const TempDir& d) {
         // Two directories before the end record: the first listing a.txt, the
         // one that ends at the record listing b.txt; the record's offset
         // names the first.
         ZipArchive a;
         a.entries = {entryOf("a.txt", "a"), entryOf("b.txt", "b")};
         Bytes zip = writeZipArchive(a, 0, nullptr);
         const size_t end = zip.size() - ZIP_END_RECORD_SIZE;
         const size_t central = getU32(zip, end + ZIP_END_DIRECTORY_OFFSET);
         const size_t second = central + a.entries[0].centralRecord.size();
         Bytes first(zip.begin() + long(central), zip.begin() + long(second));
         Bytes out(zip.begin(), zip.begin() + long(central));
         out.insert(out.end(), first.begin(), first.end());
         out.insert(out.end(), zip.begin() + long(second), zip.end());
         const size_t newEnd = out.size() - ZIP_END_RECORD_SIZE;
         putU16(out, newEnd + ZIP_END_ENTRIES_HERE, 1);
         putU16(out, newEnd + ZIP_END_ENTRIES, 1);
         putU32(out, newEnd + ZIP_END_DIRECTORY_SIZE, uint32_t(zip.size() - ZIP_END_RECORD_SIZE - second));
         return stubArg(d) + " " + handMadeFile(d, out);
     },
     "the end record names a central directory at byte"},
    // What the stub refuses at run time: names (its own rules), the data
    // against its declared sizes and CRC, Unicode Path fields.
    {"UnicodePathLeadingOut",
     [](const TempDir& d) { return stubArg(d) + " " + archiveOf(d, {entryOf("ok.txt", "x", unicodePath("ok.txt", "../evil.txt"))}); },
     "entry 'ok.txt': its Unicode Path field names it '../evil.txt': the name leads outside the Unzip-to folder"},
    {"TwoUnicodePathFields",
     [](const TempDir& d) {
         Bytes extra = unicodePath("ok.txt", "one.txt");
         const Bytes second = unicodePath("ok.txt", "two.txt");
         extra.insert(extra.end(), second.begin(), second.end());
         return stubArg(d) + " " + archiveOf(d, {entryOf("ok.txt", "x", extra)});
     },
     "entry 'ok.txt': ZIP readers take its name differently"},
    {"NulInsideTheName",
     [](const TempDir& d) { return stubArg(d) + " " + archiveOf(d, {entryOf(std::string("ok\0../evil.txt", 14), "x")}); },
     "ZIP readers take its name differently"},
    {"NameMarkedUtf8ThatIsNot",
     [](const TempDir& d) {
         return stubArg(d) + " " + archiveOf(d, {entryOf("caf\xE9.txt", "x", {}, ZIP_FLAG_UTF8_NAME)});
     },
     "its name is marked as UTF-8 but is no valid UTF-8"},
    {"StoredDataShortOfItsSize",
     [](const TempDir& d) {
         ZipEntry e = entryOf("short.txt", "four");
         e = makeZipEntry("short.txt", 0, ZIP_METHOD_STORED, 0x6000, 0x5A8D, e.crc32, 5, e.data, 0);
         return stubArg(d) + " " + archiveOf(d, {e});
     },
     "entry 'short.txt': its data makes 4 bytes, not the 5 its headers declare"},
    {"DeflatedDataBeyondItsSize",
     [](const TempDir& d) {
         const Bytes plain(1 << 20, 0);
         return stubArg(d) + " " + archiveOf(d, {makeZipEntry("bomb.bin", 0, ZIP_METHOD_DEFLATED, 0x6000, 0x5A8D,
                                                              uint32_t(crc32(0, plain.data(), uInt(plain.size()))), 1024,
                                                              deflateRaw(plain), 0)});
     },
     "entry 'bomb.bin': its data makes more than 1024 bytes, not the 1024 its headers declare"},
    // A stored block with all the bytes, then a block of the reserved type:
    // zlib has made every byte when it meets the damage; the stub writes
    // nothing of a stream that turns out damaged.
    {"DeflateStreamDamagedAfterItsLastByte",
     [](const TempDir& d) {
         const Bytes content = {'a', 'b', 'c', 'd'};
         const Bytes data = {0x00, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c', 'd', 0x07};
         return stubArg(d) + " " + archiveOf(d, {makeZipEntry("broken.bin", 0, ZIP_METHOD_DEFLATED, 0x6000, 0x5A8D,
                                                              uint32_t(crc32(0, content.data(), uInt(content.size()))),
                                                              4, data, 0)});
     },
     "entry 'broken.bin': its Deflate data is no whole stream"},
    {"DataWithAnotherCrc",
     [](const TempDir& d) {
         ZipEntry e = entryOf("sum.txt", "data");
         e = makeZipEntry("sum.txt", 0, ZIP_METHOD_STORED, 0x6000, 0x5A8D, 0x0BADCAFE, 4, e.data, 0);
         return stubArg(d) + " " + archiveOf(d, {e});
     },
     "entry 'sum.txt': its data has the CRC-32"},
    {"EncryptedStoredDataShortOfItsSize",
     [](const TempDir& d) {
         const Bytes data(20, 0x55);
         return stubArg(d) + " " + archiveOf(d, {makeZipEntry("secret.txt", ZIP_FLAG_ENCRYPTED, ZIP_METHOD_STORED, 0x6000,
                                                              0x5A8D, 0x12345678, 9, data, 0)});
     },
     "entry 'secret.txt': its encrypted data of 20 bytes cannot make the 9 bytes"},
    // Folder input: links that lead out of the folder, names Windows reads
    // otherwise.
    {"FolderLinkToAnAbsolutePath",
     [](const TempDir& d) {
         writeText(d / "outside.txt", "outside");
         fs::create_symlink(d / "outside.txt", d / "src" / "abs.txt");
         return stubArg(d) + " " + quote(d / "src");
     },
     "abs.txt: a symbolic link to "},
    {"FolderLinkClimbingOut",
     [](const TempDir& d) {
         writeText(d / "outside.txt", "outside");
         fs::create_symlink("../../outside.txt", d / "src" / "data" / "up.txt");
         return stubArg(d) + " " + quote(d / "src");
     },
     "outside the input folder; its file would go into the self-extractor (--follow-links allows it)"},
    {"FolderNameWithABackslash",
     [](const TempDir& d) {
         writeText(d / "src" / "a\\b.txt", "x");
         return stubArg(d) + " " + quote(d / "src");
     },
     "the name holds a backslash"},
    {"FolderFileNamedAsADevice",
     [](const TempDir& d) {
         writeText(d / "src" / "data" / "aux.txt", "x");
         return stubArg(d) + " " + quote(d / "src");
     },
     "entry 'data/aux.txt': the name is that of a device"},
    {"NotAZip", [](const TempDir& d) { writeText(d / "in.zip", "just text\n"); return stubArg(d) + " " + quote(d / "in.zip"); },
     "not a ZIP archive"},
    {"FolderTextOverLimit", [](const TempDir& d) { return stubArg(d) + " --folder " + text(261) + " " + quote(d / "src"); },
     "--folder text of 261 characters"},
    {"BannerOverLimit", [](const TempDir& d) { return stubArg(d) + " --banner " + text(104) + " " + quote(d / "src"); },
     "--banner text of 104 characters"},
    {"IntroOverLimit", [](const TempDir& d) { return stubArg(d) + " --intro " + text(514) + " " + quote(d / "src"); },
     "--intro text of 514 characters"},
    {"CaptionOverLimit", [](const TempDir& d) { return stubArg(d) + " --caption " + text(65) + " " + quote(d / "src"); },
     "--caption text of 65 characters"},
    {"InfoOverLimit", [](const TempDir& d) { return stubArg(d) + " --info " + text(512) + " " + quote(d / "src"); },
     "--info text of 512 characters"},
    {"HeaderTextOverBlockLimit",
     [](const TempDir& d) {
         return stubArg(d) + " --folder " + text(260) + " --banner " + text(103) + " --intro " + text(513) +
                " --caption " + text(64) + " --info " + text(511) + " --run 'readme.txt " + text(519) + "' " +
                quote(d / "src");
     },
     "the self-extractor reads at most 1977"},
    {"StubWithoutMarker", [](const TempDir& d) { return mutatedStub(d, [](Bytes& s) { s[findSfxConfig(s)] = 'X'; }) + " " + quote(d / "src"); },
     "marker not found"},
    {"StubWithMarkerTwice",
     [](const TempDir& d) {
         return mutatedStub(d, [](Bytes& s) { const Bytes copy(s.begin() + findSfxConfig(s), s.begin() + findSfxConfig(s) + 58); s.insert(s.end(), copy.begin(), copy.end()); }) +
                " " + quote(d / "src");
     },
     "marker 2 times"},
    {"StubNotAnExecutable", [](const TempDir& d) { writeText(d / "bad.exe", "text"); return "--stub " + quote(d / "bad.exe") + " " + quote(d / "src"); },
     "not a Windows executable"},
    {"StubWithoutRoomForASectionHeader",
     [](const TempDir& d) {
         return mutatedStub(d, [](Bytes& s) { const PeImage i = readPeImage(s); s[i.sectionTable + 40 * i.sectionCount + 39] = 1; }) + " " + quote(d / "src");
     },
     "no room for one more section header"},
    {"SignedStub",
     [](const TempDir& d) {
         return mutatedStub(d, [](Bytes& s) {
                    // A certificate table's directory entry, as signing leaves it.
                    const PeImage i = readPeImage(s);
                    const uint32_t entry = peCertificateEntryOffset(i);
                    putU32(s, entry, uint32_t(s.size()));
                    putU32(s, entry + 4, 8);
                    s.resize(s.size() + 8, 0);
                }) + " " + quote(d / "src");
     },
     "sign the self-extractor afterwards, e.g. osslsigncode sign"},
    {"IconNotAnIcon",
     [](const TempDir& d) { writeText(d / "x.ico", "not an icon"); return stubArg(d) + " --icon " + quote(d / "x.ico") + " " + quote(d / "src"); },
     "x.ico: not a Windows icon file (.ico): no icon header"},
    {"IconThatIsACursor",
     [](const TempDir& d) { writeBytes(d / "x.cur", {0, 0, 2, 0, 0, 0}); return stubArg(d) + " --icon " + quote(d / "x.cur") + " " + quote(d / "src"); },
     "not a Windows icon file (.ico): no icon header"},
    {"IconWithoutImages",
     [](const TempDir& d) { writeBytes(d / "x.ico", {0, 0, 1, 0, 0, 0}); return stubArg(d) + " --icon " + quote(d / "x.ico") + " " + quote(d / "src"); },
     "it holds no image"},
    {"IconImageBeyondTheFile",
     [](const TempDir& d) {
         Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
         appendU32(ico, 1000); // size
         appendU32(ico, 22);   // offset
         writeBytes(d / "x.ico", ico);
         return stubArg(d) + " --icon " + quote(d / "x.ico") + " " + quote(d / "src");
     },
     "image 1 lies outside the file"},
    {"IconImageNeitherPngNorBitmap",
     [](const TempDir& d) {
         Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
         appendU32(ico, 40);
         appendU32(ico, 22);
         ico.resize(62, 'x');
         writeBytes(d / "x.ico", ico);
         return stubArg(d) + " --icon " + quote(d / "x.ico") + " " + quote(d / "src");
     },
     "image 1 is neither a PNG nor a bitmap"},
    {"IconMissing", [](const TempDir& d) { return stubArg(d) + " --icon " + quote(d / "none.ico") + " " + quote(d / "src"); },
     "none.ico: cannot open the icon"},
    {"VersionWithFiveParts", [](const TempDir& d) { return stubArg(d) + " --version 1.2.3.4.5 " + quote(d / "src"); },
     "--version takes one to four numbers from 0 to 65535 separated by dots, e.g. 1.2.0.5; not \"1.2.3.4.5\""},
    {"VersionTooLarge", [](const TempDir& d) { return stubArg(d) + " --version 1.70000 " + quote(d / "src"); },
     "not \"1.70000\""},
    {"ProductNotUtf8",
     [](const TempDir& d) {
         writeText(d / "product.txt", "\xFF");
         return stubArg(d) + " --product \"$(cat " + quote(d / "product.txt") + ")\" " + quote(d / "src");
     },
     "--product text is not valid UTF-8"},
    {"StubWithoutRecordedEntryPoint", [](const TempDir& d) { return std::string("--stub " FIXTURE_STUB32 " ") + quote(d / "src"); },
     "records entry point 0x0 but its header says"},
    {"StubIsASelfExtractorAlready",
     [](const TempDir& d) {
         runCommand(std::string(TOLVAR_BUILD) + " " + stubArg(d) + " --out " + quote(d / "first.exe") + " " + quote(d / "src"));
         return "--stub " + quote(d / "first.exe") + " " + quote(d / "src");
     },
     "a self-extractor already"},
    {"IntroQueryWithoutIntro", [](const TempDir& d) { return stubArg(d) + " --intro-query " + quote(d / "src"); },
     "need an --intro text"},
    {"PasswordOnEncryptedInput",
     [](const TempDir& d) { return stubArg(d) + " --password other " + zipOf(d, "zip -qr -P first ../in.zip ."); },
     "is encrypted already"},
    {"EmptyPassword", [](const TempDir& d) { return stubArg(d) + " --password '' " + quote(d / "src"); },
     "--password needs a value that is not empty"},
    {"PasswordTwice",
     [](const TempDir& d) { return stubArg(d) + " --password a --password-file " + quote(d / "src" / "readme.txt") + " " + quote(d / "src"); },
     "give the password once"},
    {"PasswordOver254", [](const TempDir& d) { return stubArg(d) + " --password " + text(255) + " " + quote(d / "src"); },
     "the password has 255 bytes; the self-extractor's prompt takes at most 254"},
    {"PasswordFileWithEmptyFirstLine",
     [](const TempDir& d) {
         writeText(d / "pw.txt", "\nsecond line\n");
         return stubArg(d) + " --password-file " + quote(d / "pw.txt") + " " + quote(d / "src");
     },
     "the password file's first line is empty"},
    {"UnknownOption", [](const TempDir& d) { return stubArg(d) + " --frobnicate " + quote(d / "src"); }, "unknown option --frobnicate"},
    {"SmallestAndStore", [](const TempDir& d) { return stubArg(d) + " --smallest --store " + quote(d / "src"); },
     "--smallest and --store exclude each other"},
    {"SmallestForAZipArchive", [](const TempDir& d) { return stubArg(d) + " --smallest " + zipOf(d, "zip -qr ../in.zip ."); },
     "--smallest chooses how a folder's files are compressed; a ZIP archive is taken as it is"},
    {"StoreForAZipArchive", [](const TempDir& d) { return stubArg(d) + " --store " + zipOf(d, "zip -qr ../in.zip ."); },
     "--store chooses how a folder's files are compressed; a ZIP archive is taken as it is"},
    {"MissingInput", [](const TempDir& d) { return stubArg(d) + " " + quote(d / "nowhere"); }, "no such file or folder"},
    {"RunOutsideTheArchive", [](const TempDir& d) { return stubArg(d) + " --run '../readme.txt /S' " + quote(d / "src"); },
     "--run: the program ../readme.txt leads outside the Unzip-to folder (\"..\")"},
    {"RunNotInTheArchive", [](const TempDir& d) { return stubArg(d) + " --run setup.exe " + quote(d / "src"); },
     "--run: the program setup.exe is not a file of the archive"},
    {"RunAFolder", [](const TempDir& d) { return stubArg(d) + " --run '\"empty folder\"' " + quote(d / "src"); },
     "--run: the program empty folder is a folder of the archive, not a file"},
    {"TempWithoutRun", [](const TempDir& d) { return stubArg(d) + " --temp " + quote(d / "src"); },
     "--temp needs --run"},
    {"TempWithFolder",
     [](const TempDir& d) { return stubArg(d) + " --temp --run readme.txt --folder C:\\x " + quote(d / "src"); },
     "--temp unpacks into a new folder under TEMP; leave out --folder"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, FailsWithItsMessageAndLeavesNoOutput) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    const std::string arguments = c.prepare(dir);
    const auto entriesBefore = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    const CommandResult result = runCommand(std::string(TOLVAR_BUILD) + " --out " + quote(dir / "out.exe") + " " + arguments);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("tolvar-build: error: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), entriesBefore)
        << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// Every rule the stub applies to names, on names in an archive: the builder
// refuses each with the entry and the rule.
struct NameRefusal {
    const char* test;
    std::string name;
    const char* rule;
};
const NameRefusal NAME_REFUSALS[] = {
    {"Parent", "../evil.txt", "leads outside the Unzip-to folder"},
    {"ParentInside", "a/../../evil.txt", "leads outside the Unzip-to folder"},
    {"ParentWithDotsAndBlanks", "a/.. ./evil.txt", "leads outside the Unzip-to folder"},
    {"Drive", "C:evil.txt", "leads outside the Unzip-to folder"},
    {"Stream", "kept.txt:stream", "leads outside the Unzip-to folder"},
    {"Rooted", "/etc/evil", "leads outside the Unzip-to folder (a root)"},
    {"Network", "\\\\srv\\share\\x.txt", "leads outside the Unzip-to folder"},
    {"Device", "aux.txt", "the name is that of a device"},
    {"DeviceInAFolder", "sub/CON", "the name is that of a device"},
    {"Port", "LPT1.log", "the name is that of a device"},
    {"PortWithSuperscript", "COM\xC2\xB9.txt", "the name is that of a device"},
    {"ConsoleInput", "conin$", "the name is that of a device"},
    {"Dot", ".", "the name names no file"},
    {"DotInAFolder", "first/.", "the name names no file"},
    {"Separators", "//", "leads outside the Unzip-to folder"},
    {"LessThan", "a<b", "Windows cannot hold the name"},
    {"GreaterThan", "a>b", "Windows cannot hold the name"},
    {"Pipe", "a|b", "Windows cannot hold the name"},
    {"Quote", "a\"b", "Windows cannot hold the name"},
    {"Question", "a?b", "Windows cannot hold the name"},
    {"Star", "*", "Windows cannot hold the name"},
    {"Tab", "tab\tname", "Windows cannot hold the name"},
    {"LineBreak", "x.txt\r\nAll files unzipped OK", "Windows cannot hold the name"},
    {"TrailingDot", "hello.txt.", "Windows cannot hold the name"},
    {"TrailingBlankInAFolder", "sub /x", "Windows cannot hold the name"},
    {"TrailingDots", "dots../x", "Windows cannot hold the name"},
};

void PrintTo(const NameRefusal& c, std::ostream* os) { *os << c.test; }

class NameRefusals : public ::testing::TestWithParam<NameRefusal> {};

TEST_P(NameRefusals, FailWithTheEntryAndTheRule) {
    const NameRefusal& c = GetParam();
    TempDir dir;
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    const std::string input = archiveOf(dir, {entryOf(c.name, "x")});
    const CommandResult result = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                            " --out " + quote(dir / "out.exe") + " " + input);
    EXPECT_EQ(result.status, 1) << result.output;
    std::string shown = c.name;
    for (char& ch : shown)
        if (uint8_t(ch) < 0x20) ch = '?';
    EXPECT_NE(result.output.find("entry '" + shown + "': "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(c.rule), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(StubRules, NameRefusals, ::testing::ValuesIn(NAME_REFUSALS),
                         [](const ::testing::TestParamInfo<NameRefusal>& p) { return std::string(p.param.test); });

// With --follow-links a link out of the folder contributes its file; a link
// inside the folder needs no option.
TEST(FolderInput, LinksOutOfTheFolderOnlyWithFollowLinks) {
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    writeText(dir / "outside.txt", "outside");
    fs::create_symlink("readme.txt", dir / "src" / "inside-link.txt");
    const std::string build = std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") + " --out " +
                              quote(dir / "out.exe") + " ";
    EXPECT_EQ(runCommand(build + quote(dir / "src")).status, 0);
    fs::create_symlink("../outside.txt", dir / "src" / "outside-link.txt");
    EXPECT_EQ(runCommand(build + quote(dir / "src")).status, 1);
    const CommandResult followed = runCommand(build + "--follow-links " + quote(dir / "src"));
    ASSERT_EQ(followed.status, 0) << followed.output;
    ASSERT_EQ(runCommand("cd " + quote(dir.path()) + " && unzip -q out.exe -d x").status, 0);
    EXPECT_EQ(readBytes(dir / "x" / "outside-link.txt"), Bytes({'o', 'u', 't', 's', 'i', 'd', 'e'}));
    EXPECT_EQ(readBytes(dir / "x" / "inside-link.txt"), readBytes(dir / "src" / "readme.txt"));
}

TEST(Refusal, LeavesAnExistingOutputUntouched) {
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    writeText(dir / "out.exe", "the previous build");
    const CommandResult result = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                            " --out " + quote(dir / "out.exe") + " --caption " + text(65) + " " + quote(dir / "src"));
    EXPECT_EQ(result.status, 1);
    const Bytes kept = readBytes(dir / "out.exe");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous build");
}

TEST(Refusal, OutputThatWouldReplaceTheInputOrTheStub) {
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    zipOf(dir, "zip -qr ../in.zip .");
    const Bytes zipBefore = readBytes(dir / "in.zip");
    for (const char* target : {"in.zip", "stub.exe"}) {
        const CommandResult result = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                                " --out " + quote(dir / target) + " " + quote(dir / "in.zip"));
        EXPECT_EQ(result.status, 1) << target;
        EXPECT_NE(result.output.find("would replace its own stub or input"), std::string::npos) << result.output;
    }
    EXPECT_EQ(readBytes(dir / "in.zip"), zipBefore);
}

// ---- folder input -------------------------------------------------------------

TEST(FolderInput, RoundTripsThroughUnzipWithBytesTimesAndFolders) {
    TempDir dir;
    makeSourceTree(dir / "src");
    writeText(dir / "src" / "Grüße" / "世界.txt", "unicode names\n");
    // Modification times with an even and an odd second: the DOS time keeps
    // only even seconds, the UTC time of the extended-timestamp field keeps
    // them all, and readers take that one.
    const struct { const char* file; time_t mtime; } times[] = {
        {"readme.txt", 1600000000},
        {"data/noise.bin", 1600000001},
        {"data/empty.txt", 1300000123},
        {"data/deep/a name with spaces.txt", 1500000000},
        {"Grüße/世界.txt", 1400000003},
    };
    for (const auto& t : times) {
        const struct utimbuf u = {t.mtime, t.mtime};
        ASSERT_EQ(utime((dir / "src" / t.file).c_str(), &u), 0);
    }
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB64));
    const CommandResult built = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                           " --out " + quote(dir / "out.exe") + " " + quote(dir / "src"));
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(built.output.find("note"), std::string::npos) << "no warning about the Unicode names: " << built.output;

    const CommandResult unzip = runCommand("unzip -q " + quote(dir / "out.exe") + " -d " + quote(dir / "x"));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_EQ(filesUnder(dir / "x"), filesUnder(dir / "src"));
    EXPECT_TRUE(fs::is_directory(dir / "x" / "empty folder"));
    for (const auto& t : times) {
        struct stat st;
        ASSERT_EQ(stat((dir / "x" / t.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, t.mtime) << t.file;
    }

    // What does not shrink (the noise, the 7-byte file) stays stored; the
    // text is deflated; folders end in '/'. Names beyond ASCII carry flag
    // bit 11 (Python reads them as UTF-8 only then); every entry carries the
    // extended-timestamp field with its modification time alone, the same
    // in the local and the central header.
    const CommandResult listing = runCommand(
        std::string(PYTHON) + " -c \"import zipfile,sys,struct\nz=zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        " f=z.fp; f.seek(i.header_offset+28); n=struct.unpack('<H',f.read(2))[0]\n"
        " f.seek(i.header_offset+30+len(i.filename.encode())); local=f.read(n)\n"
        " ut=i.extra[4:] if i.extra[:4]==bytes([0x55,0x54,5,0]) and len(i.extra)==9 and i.extra[4]==1 else b'\\\\0'*5\n"
        " print(i.filename, i.compress_type, i.flag_bits>>11&1, int(local==i.extra), struct.unpack('<i',ut[1:])[0], sep='|')\" " +
        quote(dir / "out.exe"));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::map<std::string, int> methods = {{"readme.txt", 8}, {"data/noise.bin", 0}, {"data/deep/a name with spaces.txt", 0},
                                          {"data/empty.txt", 0}, {"Grüße/世界.txt", 0}, {"data/", 0}, {"data/deep/", 0},
                                          {"empty folder/", 0}, {"Grüße/", 0}};
    std::istringstream lines(listing.output);
    std::string line;
    size_t seen = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> field;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) field.push_back(part);
        ASSERT_EQ(field.size(), 5u) << line;
        const std::string& name = field[0];
        ASSERT_TRUE(methods.count(name)) << line;
        ++seen;
        EXPECT_EQ(std::stoi(field[1]), methods[name]) << line;
        EXPECT_EQ(field[2], name.find("ü") != std::string::npos ? "1" : "0") << line;
        EXPECT_EQ(field[3], "1") << "local and central extended-timestamp fields differ: " << line;
        struct stat st;
        ASSERT_EQ(stat((dir / "src" / name).c_str(), &st), 0) << line;
        EXPECT_EQ(std::stoll(field[4]), st.st_mtime) << line;
    }
    EXPECT_EQ(seen, methods.size()) << listing.output;
}

// The extended timestamp holds unsigned seconds, as every reader (and the
// stub) takes them: a time after 2038 is kept, one before 1970 or after 2106
// becomes the nearest the field holds.
TEST(FolderInput, ExtendedTimestampHoldsUnsignedSeconds) {
    TempDir dir;
    const struct { const char* file; time_t mtime; uint32_t stored; } times[] = {
        {"2039.txt", 2200000001, 2200000001u},
        {"2106.txt", 4294967295, 4294967295u},
        {"1969.txt", -86400, 0},
        {"2200.txt", 7258118400, 4294967295u},
    };
    for (const auto& t : times) {
        writeText(dir / "src" / t.file, t.file);
        const struct utimbuf u = {t.mtime, t.mtime};
        ASSERT_EQ(utime((dir / "src" / t.file).c_str(), &u), 0);
    }
    const ZipArchive archive = folderArchive(dir / "src");
    ASSERT_EQ(archive.entries.size(), std::size(times));
    for (const ZipEntry& e : archive.entries) {
        const auto t = std::find_if(std::begin(times), std::end(times), [&](const auto& time) { return e.name == time.file; });
        ASSERT_NE(t, std::end(times)) << e.name;
        const size_t extra = ZIP_LOCAL_HEADER_SIZE + e.name.size();
        ASSERT_EQ(getU16(e.localRecord, extra), ZIP_EXTRA_EXTENDED_TIME) << e.name;
        EXPECT_EQ(getU32(e.localRecord, extra + 5), t->stored) << e.name;
    }
}

TEST(FolderInput, SameFolderGivesTheSameBytes) {
    TempDir dir;
    makeSourceTree(dir / "src");
    const Bytes stub = fixtureStub(FIXTURE_STUB32);
    const Bytes first = buildSelfExtractor(stub, folderArchive(dir / "src"), defaultSettings(), nullptr, nullptr);
    const Bytes second = buildSelfExtractor(stub, folderArchive(dir / "src"), defaultSettings(), nullptr, nullptr);
    EXPECT_TRUE(first == second);
}

// Each compression choice: the output extracts the same files with unzip and
// with 7-Zip, and each entry has the method the choice gives it. The text
// shrinks and is deflated (except with --store); the noise and the short file
// do not shrink and are stored whatever the choice; --smallest is never larger
// than the default.
TEST(FolderInput, EachCompressionRoundTripsThroughUnzipAnd7Zip) {
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB64));
    const struct {
        const char* option;
        int textMethod;
    } cases[] = {{"", 8}, {"--smallest", 8}, {"--store", 0}};
    std::map<std::string, size_t> textSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const fs::path out = dir / (std::string("out") + c.option + ".exe");
        const CommandResult built = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                               " --out " + quote(out) + " " + c.option + " " + quote(dir / "src"));
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(built.output.find("compressing"), std::string::npos) << "no progress line for a small input";
        for (const std::string& extract : {"unzip -q " + quote(out) + " -d ", "7z x -tzip -y " + quote(out) + " -o"}) {
            const fs::path x = dir / "x";
            fs::remove_all(x);
            const CommandResult done = runCommand(extract + quote(x));
            ASSERT_EQ(done.status, 0) << extract << done.output;
            EXPECT_EQ(filesUnder(x), filesUnder(dir / "src")) << extract;
        }
        const CommandResult listing = runCommand(std::string(PYTHON) +
                                                 " -c \"import zipfile,sys\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():"
                                                 " print(i.filename, i.compress_type, i.compress_size, sep='|')\" " +
                                                 quote(out));
        ASSERT_EQ(listing.status, 0) << listing.output;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find('|'));
            const int method = std::stoi(line.substr(name.size() + 1));
            if (name == "readme.txt") {
                EXPECT_EQ(method, c.textMethod);
                textSize[c.option] = std::stoul(line.substr(line.rfind('|') + 1));
            } else {
                EXPECT_EQ(method, 0) << line;
            }
        }
    }
    EXPECT_LE(textSize["--smallest"], textSize[""]);
    EXPECT_LT(textSize[""], textSize["--store"]);
}

TEST(FolderInput, LargeInputShowsItsProgressOnStandardError) {
    // 17 files of 1 MiB: past the 16 MiB from which the line shows. Into a
    // pipe it is one line a few seconds apart, and the last one says all.
    TempDir dir;
    for (int i = 0; i < 17; ++i) writeBytes(dir / "src" / ("part" + std::to_string(i)), noiseBytes(1 << 20, uint32_t(i)));
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    const CommandResult built = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                           " --out " + quote(dir / "out.exe") + " --store " + quote(dir / "src"));
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("tolvar-build: compressing: 17 of 17 files, 17.8 of 17.8 MB\n"), std::string::npos)
        << built.output;
}

TEST(ProgressLine, ShowsAtMostEveryIntervalAndEndsWithTheTotals) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        char* text = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&text, &size);
        ProgressLine line(stream, terminal, 10, 20'000'000);
        const ProgressLine::Clock::time_point start{};
        line.update(1, 2'000'000, start + std::chrono::seconds(1));
        line.update(2, 4'000'000, start + std::chrono::milliseconds(1100)); // too soon for either
        line.update(3, 6'000'000, start + std::chrono::milliseconds(1300)); // a terminal's next
        line.update(4, 8'000'000, start + std::chrono::seconds(7));         // a log's next
        line.finish(10, 20'000'000);
        fclose(stream);
        const std::string shown(text, size);
        free(text);
        const std::string first = ProgressLine::text(1, 10, 2'000'000, 20'000'000);
        const std::string third = ProgressLine::text(3, 10, 6'000'000, 20'000'000);
        const std::string fourth = ProgressLine::text(4, 10, 8'000'000, 20'000'000);
        const std::string last = ProgressLine::text(10, 10, 20'000'000, 20'000'000);
        EXPECT_EQ(last, "tolvar-build: compressing: 10 of 10 files, 20.0 of 20.0 MB");
        if (terminal)
            EXPECT_EQ(shown, "\r" + first + "   \r" + third + "   \r" + fourth + "   \r" + last + "   \n");
        else
            EXPECT_EQ(shown, first + "\n" + fourth + "\n" + last + "\n");
    }
}

// ---- Windows resources ------------------------------------------------------

// The images of an .ico file, in its order.
std::vector<Bytes> iconImages(const Bytes& ico) {
    std::vector<Bytes> images;
    for (uint16_t i = 0; i < getU16(ico, 4); ++i) {
        const uint32_t size = getU32(ico, 6 + 16 * i + 8), at = getU32(ico, 6 + 16 * i + 12);
        images.emplace_back(ico.begin() + at, ico.begin() + at + size);
    }
    return images;
}

class Resources : public ::testing::TestWithParam<StubKind> {};

// An icon of three sizes (the largest stored as PNG, the others as bitmaps)
// and every version text, read back by pefile and icoutils; the stub's
// manifest stays; the program's own check passes; the same input gives the
// same bytes.
TEST_P(Resources, IconAndVersionReadBackWithPefileAndIcoutils) {
    const StubKind& kind = GetParam();
    TempDir dir;
    makeSourceTree(dir / "src");
    writeBytes(dir / "stub.exe", fixtureStub(kind.path));
    const CommandResult icon = runCommand("convert -size 256x256 xc:steelblue -fill white -draw 'circle 128,128 128,40' "
                                          "-define icon:auto-resize=256,32,16 " + quote(dir / "app.ico"));
    ASSERT_EQ(icon.status, 0) << icon.output;
    const std::string build = std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") + " --icon " +
                              quote(dir / "app.ico") + " --version 2.10.0.7 --product 'Pr\xC3\xB6" "dukt 7' --company 'ACME Ltd' "
                              "--description 'Sample files' --copyright '\xC2\xA9 2026 ACME' " + quote(dir / "src") + " --out ";
    const CommandResult made = runCommand(build + quote(dir / "Setup.exe"));
    ASSERT_EQ(made.status, 0) << made.output;

    const CommandResult seen = runCommand(std::string(PYTHON) + " " TOLVAR_READ_RESOURCES " " + quote(dir / "Setup.exe"));
    ASSERT_EQ(seen.status, 0) << seen.output;
    std::vector<std::string> lines;
    std::istringstream text(seen.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::vector<Bytes> images = iconImages(readBytes(dir / "app.ico"));
    ASSERT_EQ(images.size(), 3u);
    std::vector<std::string> expected;
    for (size_t i = 0; i < images.size(); ++i)
        expected.push_back("type 3 " + std::to_string(i + 1) + " 1033 " + std::to_string(images[i].size()));
    expected.push_back("type 14 1 1033 " + std::to_string(6 + 14 * images.size()));
    const Bytes version = [&] {
        SfxResources r;
        parseVersion("2.10.0.7", r.version);
        r.hasVersion = true;
        r.product = "Pr\xC3\xB6" "dukt 7", r.company = "ACME Ltd", r.description = "Sample files";
        r.copyright = "\xC2\xA9 2026 ACME", r.originalFilename = "Setup.exe";
        return versionInfo(r);
    }();
    expected.push_back("type 16 1 1033 " + std::to_string(version.size()));
    expected.push_back("type 24 1 1033 " + std::to_string(readBytes(FIXTURE_MANIFEST).size()));
    expected.push_back("manifest <assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                       "<description>fixture</description></assembly>");
    expected.push_back("fixed 2.10.0.7 2.10.0.7");
    for (const char* s : {"CompanyName=ACME Ltd", "FileDescription=Sample files", "FileVersion=2.10.0.7",
                          "LegalCopyright=\xC2\xA9 2026 ACME", "OriginalFilename=Setup.exe",
                          "ProductName=Pr\xC3\xB6" "dukt 7", "ProductVersion=2.10.0.7"})
        expected.push_back(std::string("string ") + s);
    expected.push_back("translation 0x0409 0x04b0");
    EXPECT_EQ(lines, expected) << seen.output;

    // icoutils: the group lists the icon's sizes, and each image is the
    // icon file's own bytes.
    const CommandResult group = runCommand("wrestool -x -t 14 " + quote(dir / "Setup.exe") + " -o " + quote(dir / "group.ico") +
                                           " && icotool -l " + quote(dir / "group.ico") + " && icotool -l " + quote(dir / "app.ico"));
    ASSERT_EQ(group.status, 0) << group.output;
    const size_t half = group.output.size() / 2;
    EXPECT_EQ(group.output.substr(0, half), group.output.substr(half)) << group.output;
    for (size_t i = 0; i < images.size(); ++i) {
        const fs::path raw = dir / ("image" + std::to_string(i + 1));
        const CommandResult x = runCommand("wrestool -x --raw -t 3 -n " + std::to_string(i + 1) + " " +
                                           quote(dir / "Setup.exe") + " > " + quote(raw));
        ASSERT_EQ(x.status, 0) << x.output;
        EXPECT_TRUE(readBytes(raw) == images[i]) << "image " << i + 1;
    }

    // The resources lie in the payload section, which the stub check covers.
    const Bytes out = readBytes(dir / "Setup.exe");
    bool entryPointOk = false;
    EXPECT_EQ(programCrcCheck(dir / "Setup.exe", out, findSfxConfig(out), &entryPointOk), 0);
    EXPECT_TRUE(entryPointOk);
    EXPECT_EQ(runCommand("unzip -tq " + quote(dir / "Setup.exe")).status, 0);

    // Two runs on the same input: the same bytes.
    fs::create_directories(dir / "again");
    ASSERT_EQ(runCommand(build + quote(dir / "again" / "Setup.exe")).status, 0);
    EXPECT_TRUE(readBytes(dir / "again" / "Setup.exe") == out);
}

INSTANTIATE_TEST_SUITE_P(BothWidths, Resources, ::testing::ValuesIn(STUBS),
                         [](const ::testing::TestParamInfo<StubKind>& p) { return std::string(p.param.name); });

TEST(Resources, VersionTakesOneToFourNumbers) {
    const struct { const char* text; uint16_t expected[4]; } accepted[] = {
        {"1", {1, 0, 0, 0}}, {"1.2", {1, 2, 0, 0}}, {"0.0.0.0", {0, 0, 0, 0}}, {"65535.1.2.3", {65535, 1, 2, 3}}};
    for (const auto& c : accepted) {
        uint16_t v[4] = {9, 9, 9, 9};
        parseVersion(c.text, v);
        EXPECT_TRUE(std::equal(v, v + 4, c.expected)) << c.text;
    }
    for (const char* refused : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "1.2a", "v1", "1,2", "123456"}) {
        uint16_t v[4];
        EXPECT_THROW(parseVersion(refused, v), BuildError) << refused;
    }
}

TEST(DosTime, RoundsOddSecondsUpAndClampsToTheDosRange) {
    setenv("TZ", "UTC", 1);
    tzset();
    const struct { time_t mtime; uint16_t date, time; } cases[] = {
        {1592224496, uint16_t((2020 - 1980) << 9 | 6 << 5 | 15), uint16_t(12 << 11 | 34 << 5 | 28)}, // 2020-06-15 12:34:56
        {1592224497, uint16_t((2020 - 1980) << 9 | 6 << 5 | 15), uint16_t(12 << 11 | 34 << 5 | 29)}, // :57 -> :58
        {1592265599, uint16_t((2020 - 1980) << 9 | 6 << 5 | 16), 0},                                  // 23:59:59 -> next day
        {0, uint16_t(1 << 5 | 1), 0},                                                                 // 1970: 1980-01-01
        {7258118400, uint16_t(127 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)},          // 2200: 2107-12-31
    };
    for (const auto& c : cases) {
        uint16_t date, time;
        dosDateTime(c.mtime, &date, &time);
        EXPECT_EQ(date, c.date) << c.mtime;
        EXPECT_EQ(time, c.time) << c.mtime;
    }
    unsetenv("TZ");
    tzset();
}

// ---- options and header text ----------------------------------------------------

TEST(Options, EachOptionSetsItsFlagOrString) {
    const struct {
        std::vector<std::string> extra;
        uint32_t flags;
        bool crc;
    } cases[] = {
        {{}, SFX_FLAG_CRC_SKIP_HEADERS, true},
        {{"--overwrite"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_OVERWRITE, true},
        {{"--auto", "--password-prompt"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_AUTO | SFX_FLAG_PASSWORD, true},
        {{"--setup-title"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_SETUP_TITLE, true},
        {{"--caption="}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_CAPTION, true},
        {{"--intro", "hi", "--intro-query"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_INTRO_QUERY, true},
        {{"--intro=hi", "--intro-okcancel"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_INTRO_QUERY | SFX_FLAG_INTRO_OKCANCEL, true},
        {{"--no-crc-skip-headers"}, 0, true},
        {{"--no-crc"}, SFX_FLAG_CRC_SKIP_HEADERS, false},
        {{"--password=x", "--data-descriptors"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_PASSWORD, true},
        {{"--password-file", "pw.txt"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_PASSWORD, true},
        {{"--run", "setup.exe"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_RUN, true},
        {{"--run=setup.exe", "--temp"}, SFX_FLAG_CRC_SKIP_HEADERS | SFX_FLAG_RUN | SFX_FLAG_TEMP_FOLDER | SFX_FLAG_AUTO, true},
    };
    // Without --info the information text lists the options used.
    const struct {
        std::vector<std::string> extra;
        const char* info;
    } infos[] = {
        {{}, "tolvar-build --crc-skip-headers"},
        {{"--auto", "--overwrite", "--no-crc-skip-headers", "--no-crc"}, "tolvar-build --overwrite --auto --no-crc"},
        {{"--intro=hi", "--intro-okcancel"}, "tolvar-build --intro-okcancel --crc-skip-headers"},
        {{"--auto", "--info", "own text"}, "own text"},
        {{"--run", "a.exe", "--temp"}, "tolvar-build --auto --crc-skip-headers --run --temp"},
    };
    for (const auto& c : infos) {
        std::vector<std::string> arguments = {"--stub", "s.exe", "--out", "o.exe", "in"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(parseBuildOptions(arguments).settings.headerStrings[HEADER_INFO], c.info);
    }
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--stub", "s.exe", "--out", "o.exe", "in"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const BuildRequest r = parseBuildOptions(arguments);
        const std::string shown = c.extra.empty() ? "(none)" : c.extra.front();
        EXPECT_EQ(r.settings.flags, c.flags) << shown;
        EXPECT_EQ(r.settings.stubCrc, c.crc) << shown;
        EXPECT_EQ(r.inputPath, "in");
    }
    const BuildRequest r = parseBuildOptions({"--folder", "C:\\out", "--banner=b", "--intro", "i", "--caption", "c",
                                              "--info", "n", "--stub", "s", "--out", "o", "in"});
    const std::string expected[] = {"C:\\out", "b", "i", "c", "n"};
    for (int i = 0; i < HEADER_RUN_PROGRAM; ++i) EXPECT_EQ(r.settings.headerStrings[i], expected[i]);
    const Bytes block = makeHeaderText(r.settings);
    EXPECT_EQ(std::string(block.begin(), block.end()), std::string("C:\\out\0b\0i\0c\0n\0", 15));
    EXPECT_TRUE(parseBuildOptions({"--help"}).help);
    EXPECT_NE(buildUsageText().find("--password-prompt"), std::string::npos);
}

TEST(HeaderText, EachStringIsAcceptedUpToItsLimitAndRefusedOneBeyond) {
    for (int i = 0; i < HEADER_STRING_COUNT; ++i) {
        SfxSettings s;
        // The program to run and its arguments are written only with their flag.
        s.flags = i >= HEADER_RUN_PROGRAM ? SFX_FLAG_RUN : 0;
        s.headerStrings[i] = std::string(HEADER_STRING_LIMITS[i], 'x');
        EXPECT_EQ(makeHeaderText(s).size(), HEADER_STRING_LIMITS[i] + (s.flags ? 7 : 5)) << HEADER_STRING_NAMES[i];
        s.headerStrings[i] += 'x';
        EXPECT_THROW(makeHeaderText(s), BuildError) << HEADER_STRING_NAMES[i];
    }
    SfxSettings full; // 1,977 bytes exactly: accepted
    full.flags = SFX_FLAG_RUN;
    full.headerStrings[HEADER_FOLDER] = std::string(260, 'f');
    full.headerStrings[HEADER_BANNER] = std::string(103, 'b');
    full.headerStrings[HEADER_INTRO] = std::string(513, 'i');
    full.headerStrings[HEADER_CAPTION] = std::string(64, 'c');
    full.headerStrings[HEADER_INFO] = std::string(511, 'n');
    full.headerStrings[HEADER_RUN_PROGRAM] = "p";
    full.headerStrings[HEADER_RUN_ARGUMENTS] = std::string(HEADER_TEXT_CAPACITY - 7 - 260 - 103 - 513 - 64 - 511 - 1, 'a');
    EXPECT_EQ(makeHeaderText(full).size(), HEADER_TEXT_CAPACITY);
    full.headerStrings[HEADER_RUN_PROGRAM] = "pp";
    EXPECT_THROW(makeHeaderText(full), BuildError);
}

// --run: the program's name first (quoted when it holds spaces), then its
// arguments as they are; the name must be a file of the archive inside the
// Unzip-to folder, and it is stored with '\' separators. An empty refusal
// text marks a command that is taken.
TEST(RunCommand, IsSplitAndCheckedAgainstTheArchive) {
    ZipArchive archive;
    for (const char* name : {"setup.exe", "bin/My Setup.exe", "docs/", "Tool.EXE"}) {
        ZipEntry e;
        e.name = name;
        archive.entries.push_back(e);
    }
    const struct {
        const char* command;
        const char* program;
        const char* arguments;
        const char* refusal;
    } cases[] = {
        {"setup.exe", "setup.exe", "", ""},
        {"  \"bin/My Setup.exe\"   /S /D=\"x y\" ", "bin\\My Setup.exe", "/S /D=\"x y\" ", ""},
        {"bin\\My\\..\\x", "", "", "leads outside the Unzip-to folder"},
        {"\"bin\\My Setup.exe\"", "bin\\My Setup.exe", "", ""},
        {"tool.exe -q", "tool.exe", "-q", ""},
        {"bin/My Setup.exe", "", "", "the program bin/My is not a file of the archive"},
        {"", "", "", "the command starts with the program's name"},
        {"   ", "", "", "the command starts with the program's name"},
        {"\"\" x", "", "", "the command starts with the program's name"},
        {"\"setup.exe", "", "", "the command starts with the program's name"},
        {"\"setup.exe\"x", "", "", "the command starts with the program's name"},
        {"/setup.exe", "", "", "is an absolute name"},
        {"\\setup.exe", "", "", "is an absolute name"},
        {"C:setup.exe", "", "", "names a drive or a stream"},
        {"setup.exe:hidden", "", "", "names a drive or a stream"},
        {"../setup.exe", "", "", "leads outside the Unzip-to folder"},
        {"docs/../setup.exe", "", "", "leads outside the Unzip-to folder"},
        {"docs", "", "", "is a folder of the archive, not a file"},
        {"docs/", "", "", "is a folder of the archive, not a file"},
        {"missing.exe", "", "", "is not a file of the archive"},
        {"caf\xC3\xA9.exe", "", "", "has a name that is not plain ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (*c.refusal) {
            try {
                checkRunCommand(c.command, archive);
                ADD_FAILURE() << "taken";
            } catch (const BuildError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        const RunCommand run = checkRunCommand(c.command, archive);
        EXPECT_EQ(run.program, c.program);
        EXPECT_EQ(run.arguments, c.arguments);
    }
}

// The four-byte marker that opens a spanned archive written to one disk
// carries nothing: it is dropped, and the archive starts at the local header.
TEST(ArchiveRecords, SpanMarkerBeforeTheFirstLocalHeaderIsDropped) {
    TempDir dir;
    const CommandResult made = runCommand(std::string(PYTHON) + " -c \"import zipfile\nf=open('" + (dir / "in.zip").string() +
                                          "','wb')\nf.write(b'PK00')\nz=zipfile.ZipFile(f,'w')\nz.writestr('a.txt','hello')\nz.close()\"");
    ASSERT_EQ(made.status, 0) << made.output;
    const Bytes out = buildSelfExtractor(fixtureStub(FIXTURE_STUB64), readZipArchive(readBytes(dir / "in.zip"), "in.zip"),
                                         defaultSettings(), nullptr, nullptr);
    writeBytes(dir / "out.exe", out);
    const uint32_t block = findSfxConfig(out);
    EXPECT_EQ(getU32(out, CONFIG_U32(out, block, archiveOffset)), ZIP_SIG_LOCAL);
    const CommandResult unzip = runCommand("unzip -tq " + quote(dir / "out.exe"));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
}

// ---- archives with bytes around them ----------------------------------------

// An archive inside a file with other bytes before its first entry (another
// self-extractor's program: Info-ZIP's unzipsfx, as its manual makes one;
// offsets counted from the archive's start, or from the file's after zip -A)
// or after its end record (padding, a signature block): the archive is
// taken as its directory places it, written again at its new place, and
// the bytes around it are left out, each side with a note that counts them.
struct SurroundingCase {
    const char* name;
    std::function<Bytes()> before;
    bool adjusted; // zip -A: offsets counted from the file's start
    Bytes after;
};

Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }
// An end record's signature in the trailer, with no directory before it.
Bytes trailerWithAnEndSignature() {
    Bytes b = noiseBytes(300, 3);
    const Bytes record = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 0, 0, 0, 0, 9, 0};
    b.insert(b.begin() + 100, record.begin(), record.end());
    return b;
}

const SurroundingCase SURROUNDINGS[] = {
    {"JunkInFront", [] { return bytesOfText("junk"); }, false, {}},
    {"JunkInFrontOffsetsAdjusted", [] { return bytesOfText("junkjunk"); }, true, {}},
    {"InfoZipSelfExtractor", [] { return readBytes("/usr/bin/unzipsfx"); }, true, {}},
    {"InfoZipSelfExtractorNotAdjusted", [] { return readBytes("/usr/bin/unzipsfx"); }, false, {}},
    {"PaddedWithZeros", [] { return Bytes{}; }, false, Bytes(3000, 0)},
    {"TrailerWithAnEndSignature", [] { return Bytes{}; }, false, trailerWithAnEndSignature()},
    {"BothSides", [] { return readBytes("/usr/bin/unzipsfx"); }, true, noiseBytes(5000, 5)},
};

void PrintTo(const SurroundingCase& c, std::ostream* os) { *os << c.name; }

class SurroundedArchive : public ::testing::TestWithParam<SurroundingCase> {};

TEST_P(SurroundedArchive, IsTakenOutOfTheBytesAroundItWithANote) {
    const SurroundingCase& c = GetParam();
    TempDir dir;
    makeSourceTree(dir / "src");
    const std::string comment = "a comment of the archive";
    ASSERT_EQ(runCommand("cd " + quote(dir / "src") + " && echo '" + comment + "' | zip -qrz ../clean.zip .").status, 0);
    const Bytes clean = readBytes(dir / "clean.zip");
    Bytes input = c.before();
    input.insert(input.end(), clean.begin(), clean.end());
    writeBytes(dir / "in.zip", input);
    if (c.adjusted) {
        ASSERT_EQ(runCommand("zip -qA " + quote(dir / "in.zip")).status, 0);
    }
    input = readBytes(dir / "in.zip");
    input.insert(input.end(), c.after.begin(), c.after.end());
    writeBytes(dir / "in.zip", input);

    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB32));
    const CommandResult built = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") +
                                           " --out " + quote(dir / "out.exe") + " " + quote(dir / "in.zip"));
    ASSERT_EQ(built.status, 0) << built.output;
    std::vector<std::string> expected;
    if (!c.before().empty())
        expected.push_back(std::to_string(c.before().size()) + " bytes before the first entry (a self-extractor's "
                           "program, or other data put in front of the archive?) were left out");
    if (!c.after.empty())
        expected.push_back(std::to_string(c.after.size()) + " bytes after the end of the archive (padding, or a "
                           "signature block appended?) were left out");
    std::vector<std::string> notes;
    std::istringstream lines(built.output);
    const std::string notePrefix = "tolvar-build: note: " + (dir / "in.zip").string() + ": ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tolvar-build: note: ", 0) == 0) {
            ASSERT_EQ(line.rfind(notePrefix, 0), 0u) << line;
            notes.push_back(line.substr(notePrefix.size()));
        }
    std::sort(notes.begin(), notes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(notes, expected);

    const Bytes out = readBytes(dir / "out.exe");
    const uint32_t block = findSfxConfig(out);
    const uint32_t end = CONFIG_U32(out, block, endRecordOffset);
    int locals, centrals;
    EXPECT_EQ(walkLikeTheStub(out, CONFIG_U32(out, block, archiveOffset), &locals, &centrals), end);
    EXPECT_EQ(std::string(out.begin() + end + 22, out.begin() + end + 22 + getU16(out, end + 20)), comment);
    const CommandResult test = runCommand("unzip -tq " + quote(dir / "out.exe"));
    EXPECT_EQ(test.status, 0) << test.output;
    const CommandResult extracted = runCommand("unzip -q " + quote(dir / "out.exe") + " -d " + quote(dir / "x"));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(filesUnder(dir / "x"), filesUnder(dir / "src"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SurroundedArchive, ::testing::ValuesIn(SURROUNDINGS),
                         [](const ::testing::TestParamInfo<SurroundingCase>& p) { return std::string(p.param.name); });

// ---- encryption ---------------------------------------------------------------

// Encrypted output is checked by two independent readers of the traditional
// encryption, Info-ZIP unzip and 7-Zip, which also check every CRC.
struct EncryptionCase {
    const char* name;
    const char* makeInput; // run inside src; empty: the folder itself is the input
    const char* options;   // besides the password
    bool descriptors;      // every file entry then carries flag bit 3
};

const EncryptionCase ENCRYPTIONS[] = {
    {"Folder", "", "", false},
    {"FolderWithDataDescriptors", "", "--data-descriptors", true},
    {"PlainZip", "zip -qr ../in.zip .", "", false},
    {"PlainZipWithDataDescriptors", "zip -qr ../in.zip .", "--data-descriptors", true},
    {"StreamedZipKeepsItsDescriptors", "zip -qr - . | cat > ../in.zip", "", true},
    {"SevenZip", "7z a -tzip -bd ../in.zip '*' >/dev/null", "", false},
};

void PrintTo(const EncryptionCase& c, std::ostream* os) { *os << c.name; }

class Encryption : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(Encryption, EveryFileEntryDecryptsWithUnzipAnd7Zip) {
    const EncryptionCase& c = GetParam();
    const std::string password = "Tr0ub4dor &3";
    TempDir dir;
    makeSourceTree(dir / "src");
    std::string input = quote(dir / "src");
    if (*c.makeInput) input = zipOf(dir, c.makeInput);
    writeBytes(dir / "stub.exe", fixtureStub(FIXTURE_STUB64));
    // The password comes from a file, as a careful user passes it.
    writeText(dir / "pw.txt", password + "\r\n");
    const CommandResult built = runCommand(std::string(TOLVAR_BUILD) + " --stub " + quote(dir / "stub.exe") + " --out " +
                                           quote(dir / "out.exe") + " --password-file " + quote(dir / "pw.txt") + " " +
                                           c.options + " " + input);
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(built.output.find(password), std::string::npos) << "the password is never printed";

    const CommandResult unzip = runCommand("unzip -q -P '" + password + "' " + quote(dir / "out.exe") + " -d " + quote(dir / "x"));
    ASSERT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_EQ(filesUnder(dir / "x"), filesUnder(dir / "src"));
    const CommandResult sevenZip = runCommand("7z x -tzip -bd -p'" + password + "' -o" + quote(dir / "y") + " " +
                                              quote(dir / "out.exe") + " >/dev/null");
    ASSERT_EQ(sevenZip.status, 0) << sevenZip.output;
    EXPECT_EQ(filesUnder(dir / "y"), filesUnder(dir / "src"));
    const CommandResult wrong = runCommand("unzip -tq -P 'Tr0ub4dor &4' " + quote(dir / "out.exe"));
    EXPECT_NE(wrong.status, 0) << "a wrong password is refused: " << wrong.output;

    // Every file entry, empty ones too, is encrypted in both headers and its
    // data holds the 12-byte encryption header; folders stay plain.
    const Bytes out = readBytes(dir / "out.exe");
    const uint32_t block = findSfxConfig(out);
    EXPECT_NE(CONFIG_U32(out, block, flags) & SFX_FLAG_PASSWORD, 0u);
    int locals, centrals;
    const uint32_t end = CONFIG_U32(out, block, endRecordOffset);
    EXPECT_EQ(walkLikeTheStub(out, CONFIG_U32(out, block, archiveOffset), &locals, &centrals), end);
    uint32_t at = getU32(out, end + ZIP_END_DIRECTORY_OFFSET);
    int files = 0;
    for (int i = 0; i < centrals; ++i) {
        const auto nameAt = out.begin() + at + ZIP_CENTRAL_HEADER_SIZE;
        const std::string name(nameAt, nameAt + getU16(out, at + ZIP_CENTRAL_NAME_LENGTH));
        const uint32_t local = getU32(out, at + ZIP_CENTRAL_LOCAL_OFFSET);
        const bool folder = name.back() == '/';
        const uint16_t centralFlags = getU16(out, at + ZIP_CENTRAL_FLAGS);
        const uint16_t localFlags = getU16(out, local + ZIP_LOCAL_FLAGS);
        EXPECT_EQ(localFlags, centralFlags) << name;
        EXPECT_EQ((centralFlags & ZIP_FLAG_ENCRYPTED) != 0, !folder) << name;
        if (!folder) {
            ++files;
            EXPECT_EQ((centralFlags & ZIP_FLAG_DATA_DESCRIPTOR) != 0, c.descriptors) << name;
            EXPECT_GE(getU16(out, local + ZIP_LOCAL_VERSION_NEEDED), ZIP_VERSION_20) << name << ": version needed";
            EXPECT_EQ(getU32(out, local + ZIP_LOCAL_COMPRESSED), getU32(out, at + ZIP_CENTRAL_COMPRESSED)) << name;
            EXPECT_GE(getU32(out, local + ZIP_LOCAL_COMPRESSED), ENCRYPTION_HEADER_SIZE) << name;
        }
        at += centralRecordLength(out, at);
    }
    EXPECT_EQ(files, 4);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Encryption, ::testing::ValuesIn(ENCRYPTIONS),
                         [](const ::testing::TestParamInfo<EncryptionCase>& p) { return std::string(p.param.name); });

// The check byte is the last of the encryption header: the CRC's high byte,
// or with a data descriptor the DOS time's; the eleven before it come from
// the random source. The stub's own decryption reads it back.
TEST(Encryption, HeaderCarriesTheCheckByteAfterElevenRandomBytes) {
    buildCrcTable();
    const std::string content = "secret contents\n";
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
    const uint16_t dosTime = 0xA5C3;
    auto archiveOf = [&](uint16_t flags) {
        ZipArchive archive;
        archive.entries.push_back(makeZipEntry("a.txt", flags, ZIP_METHOD_STORED, dosTime, 0x5021, crc,
                                               uint32_t(content.size()), Bytes(content.begin(), content.end()), 0x20));
        archive.entries.push_back(makeZipEntry("folder/", 0, ZIP_METHOD_STORED, dosTime, 0x5021, 0, 0, {}, 0x10));
        return archive;
    };
    for (bool descriptor : {false, true}) {
        ZipArchive archive = archiveOf(descriptor ? ZIP_FLAG_DATA_DESCRIPTOR : 0);
        uint8_t fill = 0x40;
        auto counting = [&fill](uint8_t* bytes, size_t n) {
            for (size_t i = 0; i < n; ++i) bytes[i] = fill++;
        };
        EXPECT_EQ(encryptArchive(archive, "pw", counting), 1u);
        EXPECT_EQ(archive.entries[1].flags, 0) << "folders are not encrypted";
        Bytes data = archive.entries[0].data;
        ASSERT_EQ(data.size(), 12 + content.size());
        initKeys("pw");
        decryptChunk(data.data(), uint32_t(data.size()));
        for (size_t i = 0; i < 11; ++i) EXPECT_EQ(data[i], uint8_t(0x40 + i));
        EXPECT_EQ(data[11], descriptor ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24));
        EXPECT_EQ(std::string(data.begin() + 12, data.end()), content);
    }
    // The system's random source gives each build its own header.
    ZipArchive first = archiveOf(0), second = archiveOf(0);
    encryptArchive(first, "pw");
    encryptArchive(second, "pw");
    EXPECT_NE(first.entries[0].data, second.entries[0].data);
}
