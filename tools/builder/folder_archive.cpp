// Folder to ZIP: the walk lists the entries in name order first, then the
// files are read and compressed on as many threads as the machine has
// (entry_compression.h chooses the encoder), with a progress line for large
// inputs, and the entries are made in the walk's order.

#include "tools/builder/folder_archive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "extract/safe_names.h"
#include "tools/builder/build_error.h"
#include "tools/builder/progress_line.h"

namespace {

constexpr uint32_t DOS_ATTRIBUTE_FOLDER = 0x10;
constexpr uint32_t DOS_ATTRIBUTE_ARCHIVE = 0x20;
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;
// Threads beyond this gain nothing on the machines builders run on, and
// each holds a file and its compressed copy.
constexpr unsigned MOST_THREADS = 16;

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// The extended-timestamp field with the modification time alone, in UTC
// seconds, the same in the local and the central header (the access time,
// which reading the folder may change, is left out so that a folder gives
// the same archive every time).
std::vector<uint8_t> extendedTimeField(time_t mtime) {
    std::vector<uint8_t> field;
    appendU16(field, ZIP_EXTRA_EXTENDED_TIME);
    appendU16(field, ZIP_EXTENDED_TIME_MODIFIED + 4); // the flag byte and the time
    field.push_back(ZIP_EXTENDED_TIME_HAS_MODIFIED);
    // The field holds unsigned 32-bit seconds, as readers take them: times
    // up to 2106; one before 1970 becomes 1970.
    const time_t clamped = std::clamp<time_t>(mtime, 0, UINT32_MAX);
    appendU32(field, uint32_t(clamped));
    return field;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path + ": cannot be read");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(path + ": read error");
    return bytes;
}

// An entry found by the walk; a file's content is read and packed later.
struct FoundEntry {
    std::string name;
    std::string path;
    struct stat st;
    bool folder;
    PackedData packed;
    uint32_t size = 0;
    uint32_t crc = 0;
};

struct Walker {
    std::vector<FoundEntry> found;
    std::vector<std::string>* warnings;
    // The input folder as the file system resolves it, with a final '/'.
    std::string root;
    bool followLinks;

    // A link whose target lies outside the input folder would put a file
    // from elsewhere (an absolute link, or "../../") into the program.
    void checkLink(const std::string& full) {
        if (followLinks) return;
        char* resolved = realpath(full.c_str(), nullptr);
        if (!resolved) return; // a dangling link, skipped below
        const std::string target = resolved;
        free(resolved);
        if (target.compare(0, root.size(), root) == 0) return;
        throw BuildError(full + ": a symbolic link to " + target + ", outside the input folder; its file would go "
                                "into the self-extractor (--follow-links allows it)");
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
                found.push_back({name + "/", full, st, true, {}});
                walk(full, name + "/");
            } else if (S_ISREG(st.st_mode)) {
                if (uint64_t(st.st_size) >= 0xFFFFFFFFu)
                    throw BuildError(full + ": 4 GiB or larger; that needs Zip64, which the "
                                            "self-extractor cannot read");
                found.push_back({name, full, st, false, {}});
            } else if (warnings) {
                warnings->push_back(full + ": not a regular file; skipped");
            }
        }
    }
};

// Reads and packs every file entry, several at once; the progress line
// counts files and bytes as they are done.
void packFiles(std::vector<FoundEntry>& found, Compression compression) {
    std::vector<FoundEntry*> files;
    uint64_t totalBytes = 0;
    for (FoundEntry& e : found) {
        if (e.folder) continue;
        files.push_back(&e);
        totalBytes += uint64_t(e.st.st_size);
    }
    const uint64_t progressFrom =
        compression == Compression::Smallest ? PROGRESS_FROM_BYTES_SMALLEST : PROGRESS_FROM_BYTES;
    std::unique_ptr<ProgressLine> progress;
    if (totalBytes >= progressFrom)
        progress = std::make_unique<ProgressLine>(stderr, isatty(STDERR_FILENO) != 0, files.size(), totalBytes);

    std::atomic<size_t> next{0};
    std::atomic<uint64_t> filesDone{0}, bytesDone{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (size_t i; !failed && (i = next++) < files.size();) {
                FoundEntry& e = *files[i];
                std::vector<uint8_t> content = readWholeFile(e.path);
                e.size = uint32_t(content.size());
                e.crc = uint32_t(crc32(0, content.data(), uInt(content.size())));
                e.packed = packEntryData(std::move(content), compression);
                bytesDone += e.size;
                ++filesDone;
            }
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MOST_THREADS);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < files.size(); ++t) pool.emplace_back(work);
    if (!progress) {
        work();
    } else {
        // The main thread keeps the line; one thread more does the work.
        pool.emplace_back(work);
        while (filesDone < files.size() && !failed) {
            progress->update(filesDone, bytesDone);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    if (progress) progress->finish(filesDone, bytesDone);
}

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

ZipArchive makeFolderArchive(const std::string& folder, std::vector<std::string>* warnings, Compression compression,
                             bool followLinks) {
    Walker walker;
    walker.warnings = warnings;
    walker.followLinks = followLinks;
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) throw BuildError(folder + ": cannot open the folder");
    walker.root = std::string(resolved) + "/";
    free(resolved);
    walker.walk(folder, "");
    // Names are checked before any file is read.
    for (const FoundEntry& e : walker.found) {
        if (!isValidUtf8(e.name.c_str()))
            throw BuildError(e.name + ": the name is not UTF-8; rename it (e.g. with convmv) so that "
                                      "it can be stored as Unicode");
        ZipEntry named;
        named.name = e.name;
        checkEntryReadable(named);
    }
    packFiles(walker.found, compression);

    ZipArchive archive;
    for (FoundEntry& e : walker.found) {
        uint16_t date, time;
        dosDateTime(e.st.st_mtime, &date, &time);
        // File names here are UTF-8; flag bit 11 tells every reader (the
        // stub included) to take them so, not in an old DOS code page.
        const uint16_t flags = isAscii(e.name) ? 0 : ZIP_FLAG_UTF8_NAME;
        const uint16_t method = e.folder ? ZIP_METHOD_STORED : e.packed.method;
        ZipEntry entry = makeZipEntry(e.name, flags, method, time, date, e.crc, e.size, std::move(e.packed.bytes),
                                      e.folder ? DOS_ATTRIBUTE_FOLDER : DOS_ATTRIBUTE_ARCHIVE,
                                      extendedTimeField(e.st.st_mtime), extendedTimeField(e.st.st_mtime));
        archive.entries.push_back(std::move(entry));
    }
    return archive;
}
