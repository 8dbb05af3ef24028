// Reading and extending the stub's executable headers. The builder never
// moves the stub's own sections: the payload section goes after the last byte
// of the file, and its header into the free space after the section table,
// which linkers leave up to the file alignment.

#include "tools/builder/pe_image.h"

#include <algorithm>
#include <cstring>

#include "tools/builder/build_error.h"

namespace {

constexpr uint16_t DOS_MAGIC = 0x5A4D;       // "MZ"
constexpr uint32_t PE_SIGNATURE = 0x00004550; // "PE\0\0"
constexpr uint32_t FILE_HEADER_SIZE = 20;
constexpr uint32_t FILE_SECTION_COUNT = 2, FILE_OPTIONAL_SIZE = 16;
constexpr uint16_t MAGIC_PE32 = 0x10B, MAGIC_PE32_PLUS = 0x20B;
// Optional-header fields at the same offsets in PE32 and PE32+.
constexpr uint32_t OPT_INITIALIZED_DATA = 8, OPT_ENTRY_POINT = 16, OPT_SECTION_ALIGNMENT = 32,
                   OPT_FILE_ALIGNMENT = 36, OPT_SIZE_OF_IMAGE = 56, OPT_SIZE_OF_HEADERS = 60,
                   OPT_CHECKSUM = 64;
// The data directories start later in PE32+ (64-bit stack and heap sizes).
constexpr uint32_t OPT_DIRECTORY_COUNT_PE32 = 92, OPT_DIRECTORY_COUNT_PE32_PLUS = 108;
constexpr uint32_t DIRECTORY_RESOURCE = 2, DIRECTORY_SECURITY = 4, DIRECTORY_ENTRY_SIZE = 8;
constexpr uint32_t SECTION_VIRTUAL_SIZE = 8, SECTION_VIRTUAL_ADDRESS = 12, SECTION_RAW_SIZE = 16,
                   SECTION_RAW_POINTER = 20, SECTION_CHARACTERISTICS = 36;
constexpr uint16_t MAX_SECTIONS = 96; // older Windows loaders refuse more

bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

} // namespace

PeImage readPeImage(const std::vector<uint8_t>& file) {
    const std::string notPe = "the stub is not a Windows executable (";
    if (file.size() < 64 || getU16(file, 0) != DOS_MAGIC) throw BuildError(notPe + "no MZ header)");
    const uint32_t pe = getU32(file, PE_SIGNATURE_POINTER_OFFSET);
    if (uint64_t(pe) + 4 + FILE_HEADER_SIZE > file.size() || getU32(file, pe) != PE_SIGNATURE)
        throw BuildError(notPe + "no PE signature)");
    PeImage image;
    image.optionalHeader = pe + 4 + FILE_HEADER_SIZE;
    image.sectionCount = getU16(file, pe + 4 + FILE_SECTION_COUNT);
    const uint32_t optionalSize = getU16(file, pe + 4 + FILE_OPTIONAL_SIZE);
    const uint32_t opt = image.optionalHeader;
    if (uint64_t(opt) + 2 > file.size()) throw BuildError(notPe + "truncated headers)");
    const uint16_t magic = getU16(file, opt);
    if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS)
        throw BuildError(notPe + "optional header magic " + hexText(magic) + ")");
    image.plus = magic == MAGIC_PE32_PLUS;
    const uint32_t directoryCountAt = image.plus ? OPT_DIRECTORY_COUNT_PE32_PLUS : OPT_DIRECTORY_COUNT_PE32;
    if (optionalSize < directoryCountAt + 4 || uint64_t(opt) + optionalSize > file.size())
        throw BuildError(notPe + "truncated optional header)");
    image.sectionTable = opt + optionalSize;
    image.entryPoint = getU32(file, opt + OPT_ENTRY_POINT);
    image.fileAlignment = getU32(file, opt + OPT_FILE_ALIGNMENT);
    image.sectionAlignment = getU32(file, opt + OPT_SECTION_ALIGNMENT);
    if (!powerOfTwo(image.fileAlignment) || !powerOfTwo(image.sectionAlignment))
        throw BuildError(notPe + "bad alignment)");

    const uint32_t directoryCount = getU32(file, opt + directoryCountAt);
    const uint32_t security = opt + directoryCountAt + 4 + DIRECTORY_SECURITY * DIRECTORY_ENTRY_SIZE;
    if (directoryCount > DIRECTORY_SECURITY && security + DIRECTORY_ENTRY_SIZE <= opt + optionalSize &&
        (getU32(file, security) != 0 || getU32(file, security + 4) != 0))
        throw BuildError("the stub carries a digital signature, which the added archive would "
                         "break; build from the unsigned stub and sign the self-extractor afterwards, "
                         "e.g. osslsigncode sign -certs CERT.pem -key KEY.pem -h sha256 -t TIMESTAMP-URL "
                         "-in OUT.exe -out SIGNED.exe, or on Windows signtool sign /fd SHA256 /a OUT.exe");

    const uint64_t tableEnd = uint64_t(image.sectionTable) + uint64_t(image.sectionCount) * PE_SECTION_HEADER_SIZE;
    if (tableEnd > file.size()) throw BuildError(notPe + "truncated section table)");
    uint64_t firstRaw = getU32(file, opt + OPT_SIZE_OF_HEADERS);
    uint64_t imageEnd = 0;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        const uint32_t s = image.sectionTable + i * PE_SECTION_HEADER_SIZE;
        if (std::memcmp(&file[s], PE_SFX_SECTION_NAME, 8) == 0)
            throw BuildError("the stub already has a _tolvar_ section: it is a self-extractor "
                             "already; build from the bare stub");
        const uint32_t rawSize = getU32(file, s + SECTION_RAW_SIZE);
        const uint32_t rawPointer = getU32(file, s + SECTION_RAW_POINTER);
        if (rawSize != 0 && rawPointer != 0) firstRaw = std::min<uint64_t>(firstRaw, rawPointer);
        const uint32_t virtualSize = std::max(getU32(file, s + SECTION_VIRTUAL_SIZE), rawSize);
        imageEnd = std::max<uint64_t>(imageEnd, uint64_t(getU32(file, s + SECTION_VIRTUAL_ADDRESS)) + virtualSize);
    }
    imageEnd = std::max<uint64_t>(imageEnd, getU32(file, opt + OPT_SIZE_OF_HEADERS));
    image.imageEnd = alignUp(imageEnd, image.sectionAlignment);

    // One more header must fit before the first section's data (and within
    // SizeOfHeaders, the part of the file the loader maps as headers), over
    // bytes that nothing else uses.
    const uint64_t newEnd = tableEnd + PE_SECTION_HEADER_SIZE;
    const bool free = newEnd <= firstRaw &&
                      std::all_of(file.begin() + long(tableEnd), file.begin() + long(newEnd),
                                  [](uint8_t b) { return b == 0; });
    if (!free)
        throw BuildError("the stub has no room for one more section header after its section "
                         "table (it ends at " + std::to_string(tableEnd) + ", the first section's "
                         "data starts at " + std::to_string(firstRaw) + "); relink the stub with "
                         "more header space");
    if (image.sectionCount + 1 > MAX_SECTIONS) throw BuildError("the stub has too many sections");
    return image;
}

void addSfxSection(std::vector<uint8_t>& file, const PeImage& image, uint32_t rawOffset,
                   uint32_t rawLength, uint32_t resourceLength) {
    const uint32_t s = image.sectionTable + image.sectionCount * PE_SECTION_HEADER_SIZE;
    const uint32_t rawSize = alignUp(rawLength, image.fileAlignment);
    // The program reads its header text and archive from its file, never from
    // memory. So the loader maps only the section's first page: a loader that
    // reads sections into memory at start-up (Wine does) would otherwise read
    // the whole archive before the program runs, a quarter of a second for
    // 100 MB. The raw data, which other tools see, is the whole of it.
    const uint32_t mapped = uint32_t(std::min<uint64_t>(rawLength, uint64_t(resourceLength) + image.sectionAlignment));
    const uint64_t sizeOfImage = uint64_t(image.imageEnd) + alignUp(mapped, image.sectionAlignment);
    if (sizeOfImage > 0x7FFFFFFF)
        throw BuildError("the self-extractor's image would exceed 2 GiB, which Windows cannot load");
    std::memcpy(&file[s], PE_SFX_SECTION_NAME, 8);
    putU32(file, s + SECTION_VIRTUAL_SIZE, mapped);
    putU32(file, s + SECTION_VIRTUAL_ADDRESS, image.imageEnd);
    putU32(file, s + SECTION_RAW_SIZE, rawSize);
    putU32(file, s + SECTION_RAW_POINTER, rawOffset);
    putU32(file, s + SECTION_CHARACTERISTICS, PE_SFX_SECTION_CHARACTERISTICS);
    const uint32_t pe = getU32(file, PE_SIGNATURE_POINTER_OFFSET);
    putU16(file, pe + 4 + FILE_SECTION_COUNT, uint16_t(image.sectionCount + 1));
    const uint32_t opt = image.optionalHeader;
    putU32(file, opt + OPT_SIZE_OF_IMAGE, uint32_t(sizeOfImage));
    putU32(file, opt + OPT_INITIALIZED_DATA, getU32(file, opt + OPT_INITIALIZED_DATA) + rawSize);
    putU32(file, opt + OPT_CHECKSUM, 0);
    if (resourceLength != 0) {
        const uint32_t directories = opt + (image.plus ? OPT_DIRECTORY_COUNT_PE32_PLUS : OPT_DIRECTORY_COUNT_PE32);
        if (getU32(file, directories) <= DIRECTORY_RESOURCE)
            throw BuildError("the stub's headers have no resource directory entry");
        putU32(file, directories + 4 + DIRECTORY_RESOURCE * DIRECTORY_ENTRY_SIZE, image.imageEnd);
        putU32(file, directories + 4 + DIRECTORY_RESOURCE * DIRECTORY_ENTRY_SIZE + 4, resourceLength);
    }
}

uint32_t peChecksumOffset(const PeImage& image) { return image.optionalHeader + OPT_CHECKSUM; }

uint32_t peCertificateEntryOffset(const PeImage& image) {
    return image.optionalHeader + (image.plus ? OPT_DIRECTORY_COUNT_PE32_PLUS : OPT_DIRECTORY_COUNT_PE32) + 4 +
           DIRECTORY_SECURITY * DIRECTORY_ENTRY_SIZE;
}

uint32_t peChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset) {
    auto byteAt = [&](size_t at) -> uint32_t {
        if (at >= file.size() || (at >= checksumOffset && at < size_t(checksumOffset) + 4)) return 0;
        return file[at];
    };
    uint64_t sum = 0;
    for (size_t at = 0; at < file.size(); at += 2) {
        sum += byteAt(at) | byteAt(at + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + file.size());
}
