// The traditional decryption against archives encrypted by other people's
// tools: Info-ZIP zip -P (also streamed, so that entries carry a data
// descriptor and the check byte comes from the time) and 7-Zip's ZipCrypto
// (the CRC's high byte), one entry at a time, the chunk reader's steps by hand.
// Whole trees from both tools are extracted and compared with unzip -P in
// extract_real_archives_test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "base/bytes.h"
#include "crypt/traditional.h"
#include "extract/local_header.h"
#include "extract/password_check.h"
#include "platform/host/host_platform.h"
#include "runtime/session.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path dir;
    Fixture() {
        dir = fs::temp_directory_path() / ("tolvar-crypt-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Fixture() { fs::remove_all(dir); }
    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    void run(const std::string& command) const {
        std::string full = "cd '" + dir.string() + "' && { " + command + "; } </dev/null >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }
};

std::vector<uint8_t> sampleData(size_t n, uint32_t seed, bool compressible) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = compressible ? uint8_t("tolvar "[i % 7] + (random() % 3 == 0)) : uint8_t(random());
    return data;
}

// Reads the first local header of the archive into entry, sets input for its
// data and leaves Session.archiveFile at the start of the entry's data.
void openFirstEntry(const fs::path& archive, Entry& entry, ArchiveInputRecord& input) {
    Session.archiveFile = platformOpenRead(archive.c_str());
    ASSERT_NE(Session.archiveFile, NO_FILE);
    uint8_t raw[ZIP_LOCAL_HEADER_SIZE];
    ASSERT_EQ(platformRead(Session.archiveFile, raw, ZIP_LOCAL_HEADER_SIZE), int32_t(ZIP_LOCAL_HEADER_SIZE));
    ASSERT_EQ(readU32(raw), ZIP_SIG_LOCAL);
    decodeLocalHeader(raw, entry.header);
    platformSeek(Session.archiveFile, entry.header.nameLength + entry.header.extraLength, SEEK_FROM_CURRENT);
    entry.encrypted = entry.header.flags & ZIP_FLAG_ENCRYPTED;
    entry.hasDataDescriptor = entry.header.flags & ZIP_FLAG_DATA_DESCRIPTOR;
    beginEntryData(input, entry.header.compressedSize, entry.encrypted);
}

// The payload after the encryption header, decrypted in chunks of the
// reader's size so that the keys must run on from chunk to chunk.
std::vector<uint8_t> decryptPayload(const ArchiveInputRecord& input) {
    std::vector<uint8_t> payload(input.remaining);
    EXPECT_EQ(platformRead(Session.archiveFile, payload.data(), uint32_t(payload.size())), int32_t(payload.size()));
    for (size_t at = 0; at < payload.size(); at += 2048)
        decryptChunk(payload.data() + at, uint32_t(std::min<size_t>(2048, payload.size() - at)));
    return payload;
}

struct EncryptedCase {
    const char* name;
    const char* command; // makes out.zip from the file "data" with the password in $P
    const char* password;
    size_t size;
    bool compressible;
    bool descriptor; // the tool sets flag bit 3 (the check byte is the time's high byte)
};

TEST(TraditionalDecryption, DecryptsWhatOtherToolsEncryptedToTheSameBytes) {
    // Info-ZIP takes a non-ASCII password byte for byte; 7-Zip converts it
    // through the locale, so it gets an ASCII one.
    const char* bytes = "p\xc3\xa4ss w\xc3\xb6rd";
    const EncryptedCase cases[] = {
        {"zip deflated, crosses chunks", "zip -q -P \"$P\" out.zip data", bytes, 70000, true, true},
        {"zip stored", "zip -q -0 -P \"$P\" out.zip data", bytes, 5000, false, true},
        {"zip empty", "zip -q -P \"$P\" out.zip data", bytes, 0, true, true},
        {"zip from a pipe", "cat data | zip -q -fz- -P \"$P\" out.zip -", bytes, 9000, true, true},
        {"7-Zip ZipCrypto stored", "7z a -tzip -mx=0 -p\"$P\" -mem=ZipCrypto out.zip data", "Secret 7", 3000, false, false},
    };
    for (const EncryptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        Fixture f;
        std::vector<uint8_t> data = sampleData(c.size, uint32_t(c.size), c.compressible);
        f.write("data", data);
        const std::string password = c.password;
        f.run("P='" + password + "' && " + c.command);
        if (::testing::Test::HasFatalFailure()) return;
        Entry entry{};
        ArchiveInputRecord input{};
        openFirstEntry(f.dir / "out.zip", entry, input);
        ASSERT_TRUE(entry.encrypted);
        EXPECT_EQ(entry.hasDataDescriptor, c.descriptor);

        ASSERT_TRUE(checkPassword(entry, input, password.c_str()));
        EXPECT_EQ(input.remaining, entry.header.compressedSize - ENCRYPTION_HEADER_SIZE);
        std::vector<uint8_t> plain = decryptPayload(input);
        if (entry.header.method == 8) plain = zlibInflate(plain);
        EXPECT_EQ(plain, data);
        platformClose(Session.archiveFile);
    }
}

TEST(TraditionalDecryption, RefusesAWrongOrMissingPasswordWithoutReadingTooFar) {
    Fixture f;
    f.write("data", sampleData(1000, 7, true));
    f.run("zip -q -P right out.zip data");

    Entry entry{};
    ArchiveInputRecord input{};
    openFirstEntry(f.dir / "out.zip", entry, input);
    EXPECT_FALSE(checkPassword(entry, input, nullptr));
    EXPECT_EQ(platformSeek(Session.archiveFile, 0, SEEK_FROM_CURRENT), 30 + 4 + 28) << "nothing is read without a password";
    platformClose(Session.archiveFile);

    // A wrong password fails the check. zip draws a fresh random header each
    // time, and 1 password in 256 passes its one check byte, so the password
    // tried is one that Info-ZIP unzip also refuses for this archive (its exit
    // code 82: no file extracted for a bad password).
    std::string wrong;
    for (int i = 0; wrong.empty() && i < 16; ++i) {
        std::string candidate = "wrong" + std::to_string(i);
        std::string test = "cd '" + f.dir.string() + "' && unzip -tqq -P " + candidate + " out.zip >/dev/null 2>&1";
        int status = std::system(test.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 82) wrong = candidate;
    }
    ASSERT_FALSE(wrong.empty()) << "unzip refused none of the wrong passwords";
    openFirstEntry(f.dir / "out.zip", entry, input);
    EXPECT_FALSE(checkPassword(entry, input, wrong.c_str()));
    platformClose(Session.archiveFile);
}

TEST(TraditionalDecryption, KeysFollowThePublishedStartValuesAndUpdate) {
    initKeys("");
    EXPECT_EQ(CryptKeys.key0, 0x12345678u);
    EXPECT_EQ(CryptKeys.key1, 0x23456789u);
    EXPECT_EQ(CryptKeys.key2, 0x34567890u);
    // Encrypting and decrypting with the same keys is the identity; the keys
    // advance with the plain byte on both sides.
    std::vector<uint8_t> plain = sampleData(5000, 3, false), cipher = plain;
    initKeys("secret");
    for (uint8_t& b : cipher) {
        uint8_t p = b;
        b = uint8_t(b ^ keystreamByte());
        updateKeys(p);
    }
    EXPECT_NE(cipher, plain);
    initKeys("secret");
    decryptChunk(cipher.data(), 1);
    decryptChunk(cipher.data() + 1, uint32_t(cipher.size() - 1));
    EXPECT_EQ(cipher, plain);
}

} // namespace
