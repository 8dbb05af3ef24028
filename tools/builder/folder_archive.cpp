// Folder to ZIP: each file is compressed with zlib's raw Deflate at its best
// level and kept stored when that does not make it smaller (already
// compressed files), the choice a careful archiver makes.

#include "tools/builder/folder_archive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "extract/safe_names.h"
#include "tools/builder/build_error.h"

namespace {

constexpr uint32_t DOS_ATTRIBUTE_FOLDER = 0x10;
constexpr uint32_t DOS_ATTRIBUTE_ARCHIVE = 0x20;
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;
constexpr int DEFLATE_WINDOW_BITS = -15; // negative: raw Deflate
constexpr int DEFLATE_MEMORY_LEVEL = 9;

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// The extended-timestamp field with the modification time alone, in UTC
// seconds, the same in the local and the central header (the access time,
// which reading the folder may change, is left out so that a folder gives
// the same archive every time).
std::vector<uint8_t> extendedTimeField(time_t mtime) {
    constexpr uint8_t HAS_MODIFICATION_TIME = 0x1;
    std::vector<uint8_t> field;
    appendU16(field, ZIP_EXTRA_EXTENDED_TIME);
    appendU16(field, 5);
    field.push_back(HAS_MODIFICATION_TIME);
    const time_t clamped = std::clamp<time_t>(mtime, INT32_MIN, INT32_MAX); // the field is 32-bit
    appendU32(field, uint32_t(int32_t(clamped)));
    return field;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path + ": cannot be read");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(path + ": read error");
    return bytes;
}

struct Walker {
    ZipArchive archive;
    std::vector<std::string>* warnings;
    // The input folder as the file system resolves it, with a final '/'.
    std::string root;
    bool followLinks;

    // A link whose target lies outside the input folder would put a file
    // from elsewhere (an absolute link, or "../../") into the program.
    void checkLink(const std::string& full) {
        char* resolved = realpath(full.c_str(), nullptr);
        if (!resolved) return; // a dangling link, skipped below
        const std::string target = resolved;
        free(resolved);
        if (followLinks || target.compare(0, root.size(), root) == 0) return;
        throw BuildError(full + ": a symbolic link to " + target + ", outside the input folder; its file would go "
                                "into the self-extractor (--follow-links allows it)");
    }

    void addEntry(const std::string& name, const struct stat& st, std::vector<uint8_t> content,
                  bool folder) {
        uint16_t date, time;
        dosDateTime(st.st_mtime, &date, &time);
        // File names here are UTF-8; flag bit 11 tells every reader (the
        // stub included) to take them so, not in an old DOS code page.
        if (!isValidUtf8(name.c_str()))
            throw BuildError(name + ": the name is not UTF-8; rename it (e.g. with convmv) so that "
                                    "it can be stored as Unicode");
        const uint16_t flags = isAscii(name) ? 0 : ZIP_FLAG_UTF8;
        const uint32_t size = uint32_t(content.size());
        const uint32_t crc = uint32_t(crc32(0, content.data(), uInt(content.size())));
        uint16_t method = ZIP_METHOD_STORED;
        if (!content.empty()) {
            std::vector<uint8_t> packed = deflateRaw(content);
            if (packed.size() < content.size()) {
                content = std::move(packed);
                method = ZIP_METHOD_DEFLATED;
            }
        }
        ZipEntry e = makeZipEntry(name, flags, method, time, date, crc, size, std::move(content),
                                  folder ? DOS_ATTRIBUTE_FOLDER : DOS_ATTRIBUTE_ARCHIVE,
                                  extendedTimeField(st.st_mtime), extendedTimeField(st.st_mtime));
        checkEntryReadable(e);
        archive.entries.push_back(std::move(e));
    }

    void walk(const std::string& path, const std::string& prefix) {
        DIR* dir = opendir(path.c_str());
        if (!dir) throw BuildError(path + ": cannot open the folder");
        std::vector<std::string> names;
        while (dirent* d = readdir(dir)) {
            std::string n = d->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            const std::string full = path + "/" + n;
            const std::string name = prefix + n;
            // Windows reads a backslash as a separator: the file would land
            // in a folder that the input does not have.
            if (n.find('\\') != std::string::npos)
                throw BuildError(full + ": the name holds a backslash, which Windows reads as a folder separator; "
                                        "rename it");
            struct stat st;
            if (lstat(full.c_str(), &st) != 0) throw BuildError(full + ": cannot be read");
            if (S_ISLNK(st.st_mode)) {
                checkLink(full);
                // A link to a file contributes the file; links to folders are
                // not followed, so a loop of links cannot run the walk forever.
                if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    if (warnings) warnings->push_back(full + ": symbolic link skipped");
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                addEntry(name + "/", st, {}, true);
                walk(full, name + "/");
            } else if (S_ISREG(st.st_mode)) {
                if (uint64_t(st.st_size) >= 0xFFFFFFFFu)
                    throw BuildError(full + ": 4 GiB or larger; that needs Zip64, which the "
                                            "self-extractor cannot read");
                addEntry(name, st, readWholeFile(full), false);
            } else if (warnings) {
                warnings->push_back(full + ": not a regular file; skipped");
            }
        }
    }
};

} // namespace

void dosDateTime(time_t mtime, uint16_t* dosDate, uint16_t* dosTime) {
    time_t t = mtime + (mtime & 1);
    struct tm local {};
    if (!localtime_r(&t, &local)) local.tm_year = DOS_FIRST_YEAR - 1900 - 1;
    int year = local.tm_year + 1900;
    if (year < DOS_FIRST_YEAR) {
        *dosDate = uint16_t(1 << 5 | 1);
        *dosTime = 0;
        return;
    }
    if (year > DOS_LAST_YEAR) {
        *dosDate = uint16_t((DOS_LAST_YEAR - DOS_FIRST_YEAR) << 9 | 12 << 5 | 31);
        *dosTime = uint16_t(23 << 11 | 59 << 5 | 29);
        return;
    }
    *dosDate = uint16_t((year - DOS_FIRST_YEAR) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *dosTime = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw BuildError("zlib could not start compressing");
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw BuildError("zlib could not compress a file");
    return out;
}

ZipArchive makeFolderArchive(const std::string& folder, std::vector<std::string>* warnings, bool followLinks) {
    Walker walker;
    walker.warnings = warnings;
    walker.followLinks = followLinks;
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) throw BuildError(folder + ": cannot open the folder");
    walker.root = std::string(resolved) + "/";
    free(resolved);
    walker.walk(folder, "");
    return std::move(walker.archive);
}
