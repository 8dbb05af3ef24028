// Helpers of the extraction tests: temporary folders, the catalogue, a small
// ZIP writer for hand-made records, and a session set up as the stub sets it
// up before the Unzip command runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "extract/progress.h"
#include "tests/test_support.h"

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes catalogText usable without the program's own inflater (zlib inflates
// the packed block), so these tests see the texts whatever state it is in.
void loadTestCatalogue();
std::string catalogue(uint32_t index);

// One record of a hand-made archive. Unset sizes and CRC are computed from
// data (compressed when method is ZIP_METHOD_DEFLATED); set ones are written as given.
struct ZipEntry {
    std::string name;
    std::vector<uint8_t> content;   // the uncompressed bytes
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t versionMadeBy = 20;    // high byte: the writer's host (0 MS-DOS, 3 Unix, 19 OS X)
    uint16_t modTime = 0x6000;      // 12:00:00
    uint16_t modDate = 0x3C21;      // 1 January 2010
    std::optional<uint32_t> crc32;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> nameLength;
    std::vector<uint8_t> extra;
    // The directory's copy of the extra field; unset, the same as the local one.
    std::optional<std::vector<uint8_t>> centralExtra;
    std::optional<std::vector<uint8_t>> data;  // replaces the (compressed) content bytes
    std::vector<uint8_t> trailer;              // bytes after the data (a data descriptor)
    // The local header's own values where they differ from the directory's.
    std::optional<std::string> localName;
    std::optional<uint16_t> localMethod, localFlags;
    std::optional<uint32_t> localCrc32, localCompressedSize, localUncompressedSize;
    bool listed = true;             // false: left out of the central directory
    int32_t offsetShift = 0;        // added to the directory's local-header offset
};

// The entry as a writer to a pipe stores it: flag bit 3, zeros for the CRC
// and sizes in the local header, the real values in a data descriptor (with
// or without its signature) and in the directory.
ZipEntry streamedEntry(ZipEntry e, bool descriptorSignature = true);

struct ZipOptions {
    bool centralDirectory = true;
    bool endRecord = true;
    std::vector<uint8_t> prefix;   // bytes before the first record
};

ZipEntry stored(const std::string& name, const std::vector<uint8_t>& content);
ZipEntry deflated(const std::string& name, const std::vector<uint8_t>& content);
std::vector<uint8_t> bytesOf(const std::string& text);
uint32_t crcOf(const std::vector<uint8_t>& data);
std::vector<uint8_t> buildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});
// Little-endian fields of hand-made or changed records.
void putU16(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
uint32_t getU16(const std::vector<uint8_t>& bytes, size_t at);
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at);
// The length of the central-directory header at `at`: its fixed part, name,
// extra field and comment.
uint32_t centralHeaderLength(const std::vector<uint8_t>& bytes, size_t at);
// The traditional ZIP encryption of plain behind an encryption header whose
// last byte is check; and a stored entry encrypted with its CRC's high byte.
std::vector<uint8_t> encryptTraditional(const std::vector<uint8_t>& plain, const std::string& password, uint8_t check);
ZipEntry encryptedEntry(const std::string& name, const std::vector<uint8_t>& content, const std::string& password);
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Drive C: of the program maps to root; RunFolder becomes "C:\<folder>";
// Session.archiveFile is open on archivePath (a host path);
// the signatures are complete, the catalogue is loaded and SfxConfig says the
// archive starts at offset 0 and holds totalBytes.
void prepareExtraction(const std::string& root, const std::string& folder, const std::string& archivePath,
                       uint32_t totalBytes = 0);
// The Unzip-to folder that runFromSession hands over.
extern std::string RunFolder;
// runSessionExtraction (the request the dialog makes of the session) into
// RunFolder, with the overwrite box as given, reporting into LastProgress.
int32_t runFromSession(bool overwrite = false);
extern Progress LastProgress;
// runFromSession, then closes the archive file; counts the files the run
// left open (LastRunFilesLeftOpen: the process's descriptors after the run
// less those before it).
int32_t extractPrepared(bool overwrite = false);
extern int LastRunFilesLeftOpen;

// The files under a host folder by relative path, with contents and times.
struct TreeFile {
    std::vector<uint8_t> bytes;
    int64_t mtime;
    bool folder;
};
std::map<std::string, TreeFile> readTree(const std::string& root);
