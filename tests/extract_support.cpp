#include "tests/extract_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

#include "base/bytes.h"
#include "container/resource_block.h"
#include "extract/extraction_run.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "format/zip_records.h"
#include "platform/host/host_platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "startup/session_main.h"
#include "tests/zlib_reference.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-extract-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void loadTestCatalogue() {
    static std::vector<uint8_t> block = [] {
        std::vector<uint8_t> inflated = zlibInflate(RESOURCE_PACKED, RESOURCE_PACKED_SIZE);
        inflated.resize(RESOURCE_BUFFER_SIZE);
        return inflated;
    }();
    Session.resourceBlock = block.data();
}

std::string catalogue(uint32_t index) {
    loadTestCatalogue();
    return catalogText(index);
}

ZipEntry stored(const std::string& name, const std::vector<uint8_t>& content) {
    ZipEntry e;
    e.name = name;
    e.content = content;
    return e;
}

ZipEntry deflated(const std::string& name, const std::vector<uint8_t>& content) {
    ZipEntry e = stored(name, content);
    e.method = ZIP_METHOD_DEFLATED;
    return e;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint32_t crcOf(const std::vector<uint8_t>& data) {
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

namespace {
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
} // namespace

// The bytes an entry's record holds: as given, or its content deflated or
// stored.
static std::vector<uint8_t> dataOf(const ZipEntry& e) {
    if (e.data) return *e.data;
    return e.method == ZIP_METHOD_DEFLATED ? zlibDeflate(e.content) : e.content;
}

std::vector<uint8_t> buildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    std::vector<uint8_t> out = options.prefix;
    std::vector<uint8_t> central;
    uint16_t listed = 0;
    for (const ZipEntry& e : entries) {
        std::vector<uint8_t> data = dataOf(e);
        uint32_t crc = e.crc32 ? *e.crc32 : crcOf(e.content);
        uint32_t packed = e.compressedSize ? *e.compressedSize : uint32_t(data.size());
        uint32_t plain = e.uncompressedSize ? *e.uncompressedSize : uint32_t(e.content.size());
        uint16_t nameLength = e.nameLength ? *e.nameLength : uint16_t(e.name.size());
        uint32_t offset = uint32_t(out.size());

        put32(out, ZIP_SIG_LOCAL);
        put16(out, ZIP_VERSION_20);
        put16(out, e.localFlags.value_or(e.flags));
        put16(out, e.localMethod.value_or(e.method));
        put16(out, e.modTime);
        put16(out, e.modDate);
        put32(out, e.localCrc32.value_or(crc));
        put32(out, e.localCompressedSize.value_or(packed));
        put32(out, e.localUncompressedSize.value_or(plain));
        put16(out, nameLength);
        put16(out, uint16_t(e.extra.size()));
        putBytes(out, bytesOf(e.localName.value_or(e.name)));
        putBytes(out, e.extra);
        putBytes(out, data);
        putBytes(out, e.trailer);

        if (!e.listed) continue;
        ++listed;
        put32(central, ZIP_SIG_CENTRAL);
        put16(central, e.versionMadeBy);
        put16(central, ZIP_VERSION_20);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, e.modTime);
        put16(central, e.modDate);
        put32(central, crc);
        put32(central, packed);
        put32(central, plain);
        const std::vector<uint8_t>& centralExtra = e.centralExtra ? *e.centralExtra : e.extra;
        put16(central, nameLength);
        put16(central, uint16_t(centralExtra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, uint32_t(int64_t(offset) + e.offsetShift));
        putBytes(central, bytesOf(e.name));
        putBytes(central, centralExtra);
    }
    uint32_t centralOffset = uint32_t(out.size());
    if (options.centralDirectory) putBytes(out, central);
    if (options.endRecord) {
        put32(out, ZIP_SIG_END);
        put16(out, 0); // this disk
        put16(out, 0); // the directory's disk
        put16(out, listed);
        put16(out, listed);
        put32(out, options.centralDirectory ? uint32_t(central.size()) : 0);
        put32(out, centralOffset);
        put16(out, 0);
    }
    return out;
}

void putU16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}
uint32_t getU16(const std::vector<uint8_t>& bytes, size_t at) { return uint32_t(bytes.at(at) | bytes.at(at + 1) << 8); }
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at) { return getU16(bytes, at) | getU16(bytes, at + 2) << 16; }
uint32_t centralHeaderLength(const std::vector<uint8_t>& bytes, size_t at) {
    return ZIP_CENTRAL_HEADER_SIZE + getU16(bytes, at + ZIP_CENTRAL_NAME_LENGTH) +
           getU16(bytes, at + ZIP_CENTRAL_EXTRA_LENGTH) + getU16(bytes, at + ZIP_CENTRAL_COMMENT_LENGTH);
}

ZipEntry streamedEntry(ZipEntry e, bool descriptorSignature) {
    std::vector<uint8_t> data = dataOf(e);
    e.flags |= ZIP_FLAG_DATA_DESCRIPTOR;
    e.localCrc32 = 0;
    e.localCompressedSize = 0;
    e.localUncompressedSize = 0;
    e.trailer.clear();
    if (descriptorSignature) put32(e.trailer, ZIP_SIG_DESCRIPTOR);
    put32(e.trailer, crcOf(e.content));
    put32(e.trailer, uint32_t(data.size()));
    put32(e.trailer, uint32_t(e.content.size()));
    return e;
}

void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void prepareExtraction(const std::string& root, const std::string& folder, const std::string& archivePath,
                       uint32_t totalBytes) {
    hostPlatform.drives['C' - 'A'] = root;
    copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
    RunFolder = "C:\\" + folder;
    Session.archiveFile = platformOpenRead(archivePath.c_str());
    if (Session.archiveFile == NO_FILE) throw std::runtime_error("cannot open " + archivePath);
    SfxConfig.archiveOffset = 0;
    SfxConfig.endRecordOffset = hostEndRecordOffset(archivePath.c_str());
    SfxConfig.totalBytes = totalBytes;
    completeSignatures();
    loadTestCatalogue();
}

Progress LastProgress;

std::string RunFolder;

int32_t runFromSession(bool overwrite) {
    return runSessionExtraction(Settings, RunFolder.c_str(), overwrite, LastProgress);
}

int LastRunFilesLeftOpen;

static int openDescriptors() {
    return int(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator())) +
           int(hostPlatform.memoryHandles.size());
}

int32_t extractPrepared(bool overwrite) {
    int before = openDescriptors();
    int32_t code = runFromSession(overwrite);
    LastRunFilesLeftOpen = openDescriptors() - before;
    platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    return code;
}

std::map<std::string, TreeFile> readTree(const std::string& root) {
    std::map<std::string, TreeFile> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat st;
        stat(item.path().c_str(), &st);
        TreeFile f{{}, int64_t(st.st_mtime), item.is_directory()};
        if (!f.folder) {
            std::ifstream in(item.path(), std::ios::binary);
            f.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        tree[fs::relative(item.path(), root).string()] = std::move(f);
    }
    return tree;
}

// Written from the published description, independently of crypt/, with a
// bit-wise CRC step.
std::vector<uint8_t> encryptTraditional(const std::vector<uint8_t>& plain, const std::string& password, uint8_t check) {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    auto crcByte = [](uint32_t c, uint8_t b) {
        c ^= b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        return c;
    };
    auto update = [&](uint8_t p) {
        k0 = crcByte(k0, p);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crcByte(k2, uint8_t(k1 >> 24));
    };
    for (char c : password) update(uint8_t(c));
    std::vector<uint8_t> bytes = {0x3A, 0xC1, 0x07, 0x99, 0x5E, 0xF0, 0x12, 0x6B, 0xD4, 0x80, 0x2F};
    bytes.push_back(check);
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    for (uint8_t& b : bytes) {
        uint32_t t = (k2 | 2) & 0xFFFF;
        uint8_t p = b;
        b = uint8_t(p ^ uint8_t((t * (t ^ 1)) >> 8));
        update(p);
    }
    return bytes;
}

ZipEntry encryptedEntry(const std::string& name, const std::vector<uint8_t>& content, const std::string& password) {
    ZipEntry e = stored(name, content);
    e.flags = 0x1;
    e.data = encryptTraditional(content, password, uint8_t(crcOf(content) >> 24));
    return e;
}
