// The order of the work matters: every byte the stub CRC covers is final
// before the CRC is taken, and the PE checksum, which covers the whole file
// (the CRC field included), is taken after the CRC. The CRC never covers the
// checksum field: it either starts at the section table, or covers the whole
// stub counting the checksum and the certificate table's directory entry as
// zeros (the two fields that signing the file rewrites). So both hold, and a
// signed self-extractor still passes its own check.

#include "tools/builder/sfx_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstddef>
#include <cstring>

#include "format/sfx_config.h"
#include "tools/builder/build_error.h"
#include "tools/builder/pe_image.h"

namespace {

constexpr uint16_t SFX_COMPLETE = 0xFFFF;
constexpr uint32_t SFX_RESERVED44 = 8;
constexpr uint32_t FILE_SIZE_LIMIT = 0xFFFFFFFF;

template <typename T> void putField(std::vector<uint8_t>& file, size_t at, T value) {
    if constexpr (sizeof(T) == 2) putU16(file, at, value);
    else putU32(file, at, value);
}

// Stores a field of the configuration block at block in the vector named file.
#define CONFIG_FIELD(block, field, value) \
    putField<decltype(SfxConfigRecord::field)>(file, (block) + offsetof(SfxConfigRecord, field), (value))

// The temporary output, removed when the tool is interrupted while writing.
char pendingPath[4096];

extern "C" void removePendingAndExit(int signalNumber) {
    if (pendingPath[0]) unlink(pendingPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

std::vector<uint8_t> makeHeaderText(const SfxSettings& settings) {
    std::vector<uint8_t> text;
    const int count = (settings.flags & SFX_FLAG_RUN) ? HEADER_STRING_COUNT : HEADER_RUN_PROGRAM;
    for (int i = 0; i < count; ++i) {
        const std::string& s = settings.headerStrings[i];
        if (s.size() > HEADER_STRING_LIMITS[i])
            throw BuildError(std::string(HEADER_STRING_NAMES[i]) + " text of " + std::to_string(s.size()) +
                             " characters; the self-extractor holds at most " +
                             std::to_string(HEADER_STRING_LIMITS[i]));
        if (s.find('\0') != std::string::npos)
            throw BuildError(std::string(HEADER_STRING_NAMES[i]) + " text holds a NUL character");
        text.insert(text.end(), s.begin(), s.end());
        text.push_back(0);
    }
    if (text.size() > HEADER_TEXT_CAPACITY)
        throw BuildError("the header texts (--folder, --banner, --intro, --caption, --info, --run) "
                         "take " + std::to_string(text.size()) + " bytes with their terminators; "
                         "the self-extractor reads at most " + std::to_string(HEADER_TEXT_CAPACITY));
    return text;
}

uint32_t findSfxConfig(const std::vector<uint8_t>& stub) {
    static const uint8_t marker[SFX_MARKER_SIZE] = {SFX_MARKER_BYTES};
    size_t found = SIZE_MAX;
    int count = 0;
    for (size_t at = 0; at + SFX_MARKER_SIZE <= stub.size(); ++at) {
        if (stub[at] == marker[0] && std::memcmp(&stub[at], marker, SFX_MARKER_SIZE) == 0) {
            if (count++ == 0) found = at;
        }
    }
    if (count == 0)
        throw BuildError("the stub holds no configuration block (marker not found); is it the "
                         "self-extractor stub?");
    if (count > 1)
        throw BuildError("the stub holds the configuration marker " + std::to_string(count) +
                         " times; it must hold it exactly once");
    if (found + SFX_CONFIG_SIZE > stub.size())
        throw BuildError("the stub's configuration block is cut off at the end of the file");
    return uint32_t(found);
}

uint32_t stubCrcStart(const std::vector<uint8_t>& file, uint32_t flags) {
    if (!(flags & SFX_FLAG_CRC_SKIP_HEADERS)) return 0;
    return getU32(file, PE_SIGNATURE_POINTER_OFFSET) + PE_CRC_SKIP_LENGTH;
}

uint32_t stubCrc(const std::vector<uint8_t>& file, const PeImage& image, uint32_t flags, uint32_t end) {
    const uint32_t start = stubCrcStart(file, flags);
    if (start != 0) return uint32_t(crc32(0, file.data() + start, uInt(end - start)));
    std::vector<uint8_t> range(file.begin(), file.begin() + end);
    putU32(range, peChecksumOffset(image), 0);
    const uint32_t certificate = peCertificateEntryOffset(image);
    putU32(range, certificate, 0);
    putU32(range, certificate + 4, 0);
    return uint32_t(crc32(0, range.data(), uInt(range.size())));
}

std::vector<uint8_t> buildSelfExtractor(const std::vector<uint8_t>& stub, const ZipArchive& archive,
                                        const SfxSettings& settings, SfxLayout* layout,
                                        std::vector<std::string>* warnings) {
    return buildSelfExtractor(stub, archive, settings, layout, warnings,
                              [&archive](uint32_t offset, ZipLayout* zip) { return writeZipArchive(archive, offset, zip); });
}

std::vector<uint8_t> buildSelfExtractor(const std::vector<uint8_t>& stub, const ZipArchive& archive,
                                        const SfxSettings& settings, SfxLayout* layout,
                                        std::vector<std::string>* warnings, const ArchiveWriter& writer) {
    const PeImage image = readPeImage(stub);
    const uint32_t config = findSfxConfig(stub);
    const uint32_t recordedEntry = getU32(stub, config + offsetof(SfxConfigRecord, entryPoint));
    if (getU16(stub, config + offsetof(SfxConfigRecord, complete)) != 0)
        throw BuildError("the stub's configuration block is already filled in: it is a "
                         "self-extractor already; build from the bare stub");
    // The stub compares this field with its header's entry point and refuses
    // to start when they differ, so a mismatch here means a stub build that
    // did not record it.
    if (recordedEntry != image.entryPoint)
        throw BuildError("the stub records entry point " + hexText(recordedEntry) +
                         " but its header says " + hexText(image.entryPoint) +
                         "; the self-extractor would refuse to start (rebuild the stub)");

    const std::vector<uint8_t> headerText = makeHeaderText(settings);
    // The program to run is plain ASCII (checkRunCommand).
    for (int i = 0; i < HEADER_STRING_COUNT; ++i) {
        const std::string& text = settings.headerStrings[i];
        bool ascii = true;
        for (char ch : text) ascii &= uint8_t(ch) < 0x80;
        if (!ascii && warnings)
            warnings->push_back(std::string(HEADER_STRING_NAMES[i]) + " text is not plain ASCII; the "
                                "self-extractor shows its bytes in the Windows code page");
    }
    // The payload section: the resource tree (when the options ask for one;
    // the loader maps it there), the header text, the archive.
    const uint64_t payloadOffset = alignUp(stub.size(), image.fileAlignment);
    std::vector<uint8_t> resourceTree;
    if (settings.resources.any()) resourceTree = mergedResources(stub, image, settings.resources, image.imageEnd);
    const uint64_t headerTextOffset = payloadOffset + resourceTree.size();
    const uint64_t archiveOffset = headerTextOffset + headerText.size();
    if (archiveOffset >= FILE_SIZE_LIMIT) throw BuildError("the stub is too large");
    ZipLayout zip;
    const std::vector<uint8_t> archiveBytes = writer(uint32_t(archiveOffset), &zip);
    const uint64_t rawLength = resourceTree.size() + headerText.size() + archiveBytes.size();
    const uint64_t fileSize = payloadOffset + alignUp(rawLength, image.fileAlignment);
    if (fileSize > FILE_SIZE_LIMIT)
        throw BuildError("the self-extractor would exceed 4 GiB, which needs Zip64; the "
                         "self-extractor reads only 32-bit ZIP records");

    uint32_t flags = settings.flags;
    bool encrypted = false;
    for (const ZipEntry& e : archive.entries) encrypted |= (e.flags & ZIP_FLAG_ENCRYPTED) != 0;
    // Without the flag the first Unzip would meet the first encrypted entry
    // with no password asked for and stop with "No password specified".
    if (encrypted && !(flags & SFX_FLAG_PASSWORD)) {
        flags |= SFX_FLAG_PASSWORD;
        if (warnings) warnings->push_back("the archive holds encrypted entries: the "
                                          "self-extractor will ask for the password (--password-prompt)");
    }
    uint32_t totalBytes = uint32_t(zip.totalBytes);
    if (zip.totalBytes > 0xFFFFFFFFu) {
        totalBytes = 0xFFFFFFFFu;
        if (warnings) warnings->push_back("the entries hold more than 4 GiB in all; the progress "
                                          "meter counts up to 4 GiB");
    }

    std::vector<uint8_t> file = stub;
    file.resize(size_t(payloadOffset), 0);
    file.insert(file.end(), resourceTree.begin(), resourceTree.end());
    file.insert(file.end(), headerText.begin(), headerText.end());
    file.insert(file.end(), archiveBytes.begin(), archiveBytes.end());
    file.resize(size_t(fileSize), 0);
    addSfxSection(file, image, uint32_t(payloadOffset), uint32_t(rawLength), uint32_t(resourceTree.size()));

    CONFIG_FIELD(config, stubCrc, 0);
    CONFIG_FIELD(config, archiveOffset, uint32_t(archiveOffset));
    CONFIG_FIELD(config, headerTextOffset, uint32_t(headerTextOffset));
    CONFIG_FIELD(config, endRecordOffset, zip.endRecordOffset);
    CONFIG_FIELD(config, totalBytes, totalBytes);
    CONFIG_FIELD(config, flags, flags);
    CONFIG_FIELD(config, reserved32, 0);
    CONFIG_FIELD(config, reserved36, 0);
    CONFIG_FIELD(config, reserved40, 0);
    CONFIG_FIELD(config, complete, SFX_COMPLETE);
    CONFIG_FIELD(config, reserved44, SFX_RESERVED44);
    CONFIG_FIELD(config, reserved48, 0);
    CONFIG_FIELD(config, lastDisk, zip.lastDisk);

    uint32_t crc = 0;
    if (settings.stubCrc) {
        crc = stubCrc(file, image, flags, uint32_t(archiveOffset));
        CONFIG_FIELD(config, stubCrc, crc);
    }
    const uint32_t checksum = peChecksum(file, peChecksumOffset(image));
    putU32(file, peChecksumOffset(image), checksum);
    if (layout) {
        layout->configOffset = config;
        layout->resourceOffset = resourceTree.empty() ? 0 : uint32_t(payloadOffset);
        layout->resourceSize = uint32_t(resourceTree.size());
        layout->headerTextOffset = uint32_t(headerTextOffset);
        layout->archiveOffset = uint32_t(archiveOffset);
        layout->endRecordOffset = zip.endRecordOffset;
        layout->totalBytes = totalBytes;
        layout->stubCrc = crc;
        layout->checksum = checksum;
    }
    return file;
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp = path + ".XXXXXX";
    if (temp.size() >= sizeof pendingPath) throw BuildError(path + ": path too long");
    int fd = mkstemp(temp.data());
    if (fd < 0) throw BuildError(path + ": cannot create a file in its folder (" + std::strerror(errno) + ")");
    std::strcpy(pendingPath, temp.c_str());
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, removePendingAndExit);
    auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        pendingPath[0] = 0;
        throw BuildError(path + ": " + what + " (" + reason + ")");
    };
    // mkstemp makes the file private; give it the mode a linker gives its output.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0777 & ~mask) != 0) fail("cannot set the file mode");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write error");
        }
        done += size_t(n);
    }
    if (fsync(fd) != 0) fail("write error");
    if (close(fd) != 0) {
        fd = -1;
        unlink(temp.c_str());
        pendingPath[0] = 0;
        throw BuildError(path + ": write error");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        unlink(temp.c_str());
        pendingPath[0] = 0;
        throw BuildError(path + ": cannot be replaced (" + reason + ")");
    }
    pendingPath[0] = 0;
}
