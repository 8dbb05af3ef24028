// The stub as a Windows executable: what the builder reads from its headers
// and how it adds the payload section. Works alike on PE32 and PE32+ files;
// only the optional header's size and magic differ between them.
#pragma once

#include <cstdint>
#include <vector>

// Initialised data, readable: the stub reads its payload from its file and
// never executes or writes that memory (a loader may keep resources there).
constexpr uint32_t PE_SFX_SECTION_CHARACTERISTICS = 0x40000040;
constexpr char PE_SFX_SECTION_NAME[9] = "_tolvar_";
constexpr uint32_t PE_SECTION_HEADER_SIZE = 40;
// Where the DOS header keeps the file offset of the PE signature.
constexpr uint32_t PE_SIGNATURE_POINTER_OFFSET = 60;
// From the PE signature to the end of a PE32 optional header: the stub starts
// its CRC there when asked to skip the headers, on PE32 and PE32+ alike.
constexpr uint32_t PE_CRC_SKIP_LENGTH = 248;

struct PeImage {
    bool plus = false;            // PE32+ (64-bit)
    uint32_t optionalHeader = 0;  // file offset of the optional header
    uint32_t sectionTable = 0;    // file offset of the section table
    uint16_t sectionCount = 0;
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    uint32_t entryPoint = 0;      // AddressOfEntryPoint
    uint32_t imageEnd = 0;        // first virtual address after the last section
};

// Checks that the file is a PE32 or PE32+ image the builder can extend: room
// for one more section header before the first section's data, no section
// named _tolvar_ yet (already a self-extractor), no signature. Throws
// BuildError otherwise.
PeImage readPeImage(const std::vector<uint8_t>& file);

// Adds the section header for raw data at rawOffset of rawLength bytes (the
// caller has put the data there, padded to the file alignment), of which the
// loader maps the resource tree at its head (resourceLength bytes, which the
// resource directory then names) and at most one page more, and updates the
// section count, SizeOfImage and SizeOfInitializedData. The checksum is set
// to 0; see peChecksum.
void addSfxSection(std::vector<uint8_t>& file, const PeImage& image, uint32_t rawOffset,
                   uint32_t rawLength, uint32_t resourceLength = 0);

// File offsets of the optional header's CheckSum field and of the
// certificate table's data directory entry (8 bytes).
uint32_t peChecksumOffset(const PeImage& image);
uint32_t peCertificateEntryOffset(const PeImage& image);
// The PE image checksum: 16-bit one's-complement sum of the file, the
// CheckSum field counted as zero, plus the file length.
uint32_t peChecksum(const std::vector<uint8_t>& file, uint32_t checksumOffset);

inline uint32_t alignUp(uint64_t value, uint32_t alignment) {
    return uint32_t((value + alignment - 1) / alignment * alignment);
}
