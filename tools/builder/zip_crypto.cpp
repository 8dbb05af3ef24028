// The traditional cipher: three 32-bit keys started from the password and
// advanced by every plain byte; each byte is XORed with a key-stream byte
// derived from the third key. The random header in front of the data makes
// the key stream of every entry differ even under one password.

#include "tools/builder/zip_crypto.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "tools/builder/build_error.h"

namespace {

class Cipher {
  public:
    explicit Cipher(const std::string& password) : table_(get_crc_table()) {
        for (char c : password) update(uint8_t(c));
    }
    uint8_t encrypt(uint8_t plain) {
        const uint32_t t = (key2_ | 2) & 0xFFFF;
        const uint8_t cipher = uint8_t(plain ^ uint8_t((t * (t ^ 1)) >> 8));
        update(plain);
        return cipher;
    }

  private:
    uint32_t crcStep(uint32_t crc, uint8_t b) const { return uint32_t(table_[(crc ^ b) & 0xFF]) ^ (crc >> 8); }
    void update(uint8_t plain) {
        key0_ = crcStep(key0_, plain);
        key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
        key2_ = crcStep(key2_, uint8_t(key1_ >> 24));
    }
    const z_crc_t* table_;
    uint32_t key0_ = 0x12345678u, key1_ = 0x23456789u, key2_ = 0x34567890u;
};

bool isFolder(const ZipEntry& e) {
    return !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
}

void raiseVersionNeeded(ZipEntry& e, uint16_t version) {
    if (getU16(e.localRecord, ZIP_LOCAL_VERSION_NEEDED) < version)
        putU16(e.localRecord, ZIP_LOCAL_VERSION_NEEDED, version);
    if (getU16(e.centralRecord, ZIP_CENTRAL_VERSION_NEEDED) < version)
        putU16(e.centralRecord, ZIP_CENTRAL_VERSION_NEEDED, version);
}

} // namespace

void systemRandomBytes(uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t got = getrandom(bytes, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw BuildError(std::string("no random bytes for the encryption headers (") + std::strerror(errno) + ")");
        }
        bytes += got;
        n -= size_t(got);
    }
}

void checkBuildPassword(const std::string& password) {
    if (password.empty())
        throw BuildError("the password is empty; the self-extractor's prompt cannot confirm an empty password");
    if (password.size() > ZIP_MAX_PASSWORD_LENGTH)
        throw BuildError("the password has " + std::to_string(password.size()) +
                         " bytes; the self-extractor's prompt takes at most " +
                         std::to_string(ZIP_MAX_PASSWORD_LENGTH));
    if (password.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        throw BuildError("the password holds a NUL or a line break, which cannot be typed into the prompt");
}

void encryptTraditional(std::vector<uint8_t>& bytes, const std::string& password) {
    Cipher cipher(password);
    for (uint8_t& b : bytes) b = cipher.encrypt(b);
}

size_t addDataDescriptors(ZipArchive& archive) {
    size_t changed = 0;
    for (ZipEntry& e : archive.entries) {
        if (isFolder(e) || (e.flags & ZIP_FLAG_DATA_DESCRIPTOR)) continue;
        setEntryFlags(e, uint16_t(e.flags | ZIP_FLAG_DATA_DESCRIPTOR));
        ++changed;
    }
    return changed;
}

size_t encryptArchive(ZipArchive& archive, const std::string& password, const RandomBytes& random) {
    checkBuildPassword(password);
    for (const ZipEntry& e : archive.entries)
        if (e.flags & ZIP_FLAG_ENCRYPTED)
            throw BuildError("entry '" + e.name + "' is encrypted already; build from an unencrypted archive "
                             "to encrypt it with --password, or leave --password out to keep its encryption");
    size_t encrypted = 0;
    for (ZipEntry& e : archive.entries) {
        if (isFolder(e)) continue;
        if (e.data.size() > 0xFFFFFFFFu - ENCRYPTION_HEADER_SIZE)
            throw BuildError("entry '" + e.name + "' is too large to encrypt without Zip64");
        // With a descriptor the CRC is, for a streaming writer, unknown when
        // the header is written, so the time stands in for it.
        const uint8_t check = (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) ? uint8_t(getU16(e.localRecord, ZIP_LOCAL_TIME) >> 8)
                                                                   : uint8_t(e.crc32 >> 24);
        std::vector<uint8_t> data(ENCRYPTION_HEADER_SIZE);
        random(data.data(), ENCRYPTION_HEADER_SIZE - 1);
        data[ENCRYPTION_HEADER_SIZE - 1] = check;
        data.insert(data.end(), e.data.begin(), e.data.end());
        encryptTraditional(data, password);
        e.data = std::move(data);
        e.compressedSize = uint32_t(e.data.size());
        putU32(e.localRecord, ZIP_LOCAL_COMPRESSED, e.compressedSize);
        putU32(e.centralRecord, ZIP_CENTRAL_COMPRESSED, e.compressedSize);
        setEntryFlags(e, uint16_t(e.flags | ZIP_FLAG_ENCRYPTED));
        raiseVersionNeeded(e, ZIP_VERSION_20);
        ++encrypted;
    }
    return encrypted;
}
