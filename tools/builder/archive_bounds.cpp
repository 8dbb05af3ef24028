// An end record found in the trailer alone would take bytes that are no
// archive for one; so a record that does not end the file counts only when
// the central directory it names (or a Zip64 locator) stands right before
// it, which is also the only place where the stub looks for the directory.
#include "tools/builder/archive_bounds.h"

#include <cstdint>

#include "tools/builder/build_error.h"
#include "tools/builder/zip_archive.h"

namespace {

size_t commentEnd(const std::vector<uint8_t>& file, size_t at) {
    return at + ZIP_END_RECORD_SIZE + getU16(file, at + ZIP_END_COMMENT_LENGTH);
}

bool directoryEndsAt(const std::vector<uint8_t>& file, size_t at) {
    if (at >= ZIP64_LOCATOR_SIZE && getU32(file, at - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR) return true;
    const size_t size = getU32(file, at + ZIP_END_DIRECTORY_SIZE);
    if (size == 0) return getU16(file, at + ZIP_END_ENTRIES) == 0;
    return size <= at && getU32(file, at - size) == ZIP_SIG_CENTRAL;
}

} // namespace

size_t findEndRecord(const std::vector<uint8_t>& file, const std::string& in, std::vector<std::string>* warnings) {
    const size_t size = file.size();
    if (size < ZIP_END_RECORD_SIZE) throw BuildError(in + "not a ZIP archive (too short)");
    const size_t last = size - ZIP_END_RECORD_SIZE;
    const size_t lowest = last > ZIP_LONGEST_COMMENT ? last - ZIP_LONGEST_COMMENT : 0;
    // Every other signature from the end backwards, also those too near the
    // end to hold a whole record (readers find those too).
    std::vector<size_t> records;
    size_t found = SIZE_MAX;
    for (size_t at = size - ZIP_SIGNATURE_SIZE + 1; at-- > lowest;) {
        if (getU32(file, at) != ZIP_SIG_END) continue;
        if (found == SIZE_MAX && at <= last && commentEnd(file, at) == size) found = at;
        else records.push_back(at);
    }
    if (found == SIZE_MAX) {
        for (size_t at : records) {
            if (at > last || commentEnd(file, at) > size || !directoryEndsAt(file, at)) continue;
            if (warnings)
                warnings->push_back(in + std::to_string(size - commentEnd(file, at)) +
                                    " bytes after the end of the archive (padding, or a signature block "
                                    "appended?) were left out");
            found = at;
            break;
        }
    }
    if (found == SIZE_MAX && records.empty())
        throw BuildError(in + "not a ZIP archive (no end-of-central-directory record)");
    if (found == SIZE_MAX)
        throw BuildError(in + "damaged archive (no end-of-central-directory record ends the file or stands "
                              "right after its central directory)");
    // ZIP readers take the last signature near the end for the end record:
    // one in the comment, which the program keeps, would make them list
    // another directory than this one (bytes after the archive are left
    // out). And the record found may itself stand in the comment of an
    // earlier one that ends the file too, which other readers take. (A
    // signature in entry data whose would-be comment runs elsewhere is no
    // record anybody takes.)
    for (size_t at : records)
        if ((at > found && at < commentEnd(file, found)) ||
            (at + ZIP_END_RECORD_SIZE <= found && commentEnd(file, at) == size))
            throw BuildError(in + "the archive's comment holds another end-of-central-directory record, which ZIP "
                                  "readers take for the archive's own: they would list other entries than the "
                                  "self-extractor unpacks; remove the comment first (e.g. with zip -z)");
    return found;
}
