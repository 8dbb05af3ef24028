// Reading a ZIP archive for the builder: the central directory says where each
// entry is and how long its data runs; the local headers are what the stub
// will read, so both are checked against each other before anything is kept.

#include "tools/builder/zip_archive.h"

#include <algorithm>

#include "format/sfx_format.h"
#include "tools/builder/archive_bounds.h"
#include "tools/builder/build_error.h"
#include "tools/builder/entry_checks.h"

namespace {

const char* const ZIP64_LIMIT_REASON = "; the self-extractor reads only 32-bit ZIP records, "
                                       "which cannot hold that";

// One block of an extra field: where its data starts and how long it is.
struct ExtraBlock {
    size_t at = SIZE_MAX; // SIZE_MAX: no such block
    size_t size = 0;
};

// The first block with the id in the extra field at [at, at + length); a
// block that runs past the field's end is no block.
ExtraBlock findExtra(const std::vector<uint8_t>& b, size_t at, size_t length, uint16_t id) {
    const size_t end = at + length;
    while (at + ZIP_EXTRA_HEADER_SIZE <= end) {
        const size_t size = getU16(b, at + 2);
        if (at + ZIP_EXTRA_HEADER_SIZE + size > end) break;
        if (getU16(b, at) == id) return {at + ZIP_EXTRA_HEADER_SIZE, size};
        at += ZIP_EXTRA_HEADER_SIZE + size;
    }
    return {};
}

// Removes every Zip64 block from the record's extra field, which starts at
// extraAt and whose length the field at lengthField gives.
void dropZip64Extra(std::vector<uint8_t>& record, size_t extraAt, size_t lengthField) {
    size_t at = extraAt, end = extraAt + getU16(record, lengthField);
    while (at + ZIP_EXTRA_HEADER_SIZE <= end) {
        const size_t blockEnd = at + ZIP_EXTRA_HEADER_SIZE + getU16(record, at + 2);
        if (blockEnd > end) break;
        if (getU16(record, at) != ZIP_EXTRA_ZIP64) {
            at = blockEnd;
            continue;
        }
        record.erase(record.begin() + long(at), record.begin() + long(blockEnd));
        end -= blockEnd - at;
    }
    putU16(record, lengthField, uint16_t(end - extraAt));
}

struct CentralEntry {
    size_t record = 0;       // file offset of the central header
    size_t recordLength = 0; // with name, extra field and comment
    uint64_t localOffset = 0; // actual file offset of the local header
    size_t dataStart = 0, dataEnd = 0, recordEnd = 0;
    ZipEntry entry;
};

} // namespace

void checkEntryReadable(const ZipEntry& e) {
    const std::string what = "entry " + shownName(e.name);
    if (e.name.empty()) throw BuildError("an entry has an empty name; the self-extractor "
                                         "cannot make a file of it");
    if (e.name.size() > MAX_ENTRY_NAME) {
        const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return uint8_t(c) < 0x80; });
        throw BuildError(what + ": name of " + std::to_string(e.name.size()) +
                         (ascii ? " characters" : " bytes") + "; the self-extractor accepts at most " +
                         std::to_string(MAX_ENTRY_NAME) + (ascii ? "" : " bytes"));
    }
    if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATED)
        throw BuildError(what + ": compression method " + std::to_string(e.method) +
                         "; the self-extractor reads only Stored (0) and Deflate (8)");
    if (e.flags & (ZIP_FLAG_STRONG_ENCRYPTION | ZIP_FLAG_MASKED_HEADERS))
        throw BuildError(what + ": strong encryption; the self-extractor reads only the "
                                "traditional ZIP encryption");
    // The stub takes a rooted name as relative to the Unzip-to folder; it is
    // refused here all the same, as no archiver means it so. Every other
    // name is held to the stub's own rules.
    if (e.name[0] == '/' || e.name[0] == '\\')
        throw BuildError(what + ": the name leads outside the Unzip-to folder (a root)");
    checkNameRules(what + ": ", e.name);
    char last = e.name.back();
    // The stub steps over a folder's data only when its uncompressed size is 0;
    // any other data would be read as the next record.
    if ((last == '/' || last == '\\') && e.uncompressedSize != 0)
        throw BuildError(what + ": a folder entry that holds data");
}

void setEntryFlags(ZipEntry& e, uint16_t flags) {
    e.flags = flags;
    putU16(e.localRecord, ZIP_LOCAL_FLAGS, flags);
    putU16(e.centralRecord, ZIP_CENTRAL_FLAGS, flags);
}

ZipEntry makeZipEntry(const std::string& name, uint16_t flags, uint16_t method, uint16_t dosTime,
                      uint16_t dosDate, uint32_t crc32, uint32_t uncompressedSize,
                      std::vector<uint8_t> data, uint32_t externalAttributes,
                      const std::vector<uint8_t>& localExtra, const std::vector<uint8_t>& centralExtra) {
    // Version 2.0, made on MS-DOS: the attributes are the DOS ones the
    // Windows side understands.
    ZipEntry e;
    e.name = name;
    e.flags = flags;
    e.method = method;
    e.crc32 = crc32;
    e.compressedSize = uint32_t(data.size());
    e.uncompressedSize = uncompressedSize;
    e.data = std::move(data);
    auto& l = e.localRecord;
    appendU32(l, ZIP_SIG_LOCAL);
    appendU16(l, ZIP_VERSION_20);
    appendU16(l, flags);
    appendU16(l, method);
    appendU16(l, dosTime);
    appendU16(l, dosDate);
    appendU32(l, crc32);
    appendU32(l, e.compressedSize);
    appendU32(l, uncompressedSize);
    appendU16(l, uint16_t(name.size()));
    appendU16(l, uint16_t(localExtra.size()));
    l.insert(l.end(), name.begin(), name.end());
    l.insert(l.end(), localExtra.begin(), localExtra.end());
    auto& c = e.centralRecord;
    appendU32(c, ZIP_SIG_CENTRAL);
    appendU16(c, ZIP_VERSION_20);
    appendU16(c, ZIP_VERSION_20);
    appendU16(c, flags);
    appendU16(c, method);
    appendU16(c, dosTime);
    appendU16(c, dosDate);
    appendU32(c, crc32);
    appendU32(c, e.compressedSize);
    appendU32(c, uncompressedSize);
    appendU16(c, uint16_t(name.size()));
    appendU16(c, uint16_t(centralExtra.size()));
    appendU16(c, 0); // comment
    appendU16(c, 0); // disk
    appendU16(c, 0); // internal attributes
    appendU32(c, externalAttributes);
    appendU32(c, 0); // local-header offset, set when written
    c.insert(c.end(), name.begin(), name.end());
    c.insert(c.end(), centralExtra.begin(), centralExtra.end());
    return e;
}

namespace {

// Where the central directory stands: from the end record or, when the
// archive has one, from the Zip64 end record its locator points to (whose
// values hold, the 32-bit ones being copies or marks).
struct DirectoryPosition {
    uint64_t entries = 0, size = 0, offset = 0;
    size_t end = 0; // file offset the directory runs up to
    bool zip64 = false;
};

DirectoryPosition readDirectoryPosition(const std::vector<uint8_t>& file, size_t end, const std::string& in) {
    DirectoryPosition d;
    d.entries = getU16(file, end + ZIP_END_ENTRIES);
    d.size = getU32(file, end + ZIP_END_DIRECTORY_SIZE);
    d.offset = getU32(file, end + ZIP_END_DIRECTORY_OFFSET);
    d.end = end;
    uint64_t disk = getU16(file, end + ZIP_END_THIS_DISK), centralDisk = getU16(file, end + ZIP_END_DIRECTORY_DISK),
             entriesHere = getU16(file, end + ZIP_END_ENTRIES_HERE);
    if (end >= ZIP64_LOCATOR_SIZE && getU32(file, end - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR) {
        const size_t locator = end - ZIP64_LOCATOR_SIZE;
        if (getU32(file, locator + ZIP64_LOCATOR_END_DISK) != 0 || getU32(file, locator + ZIP64_LOCATOR_DISKS) > 1)
            throw BuildError(in + "part of a split or spanned archive set; join it into one "
                                  "archive first (e.g. zip -s 0 in.zip --out whole.zip)");
        // Data put in front of the archive moves the Zip64 end record away
        // from its recorded offset; writers put it right before its locator.
        const uint64_t recorded = getU64(file, locator + ZIP64_LOCATOR_END_OFFSET);
        size_t zip64End;
        if (locator >= ZIP64_END_SIZE && recorded <= locator - ZIP64_END_SIZE &&
            getU32(file, size_t(recorded)) == ZIP_SIG_ZIP64_END)
            zip64End = size_t(recorded);
        else if (locator >= ZIP64_END_SIZE && getU32(file, locator - ZIP64_END_SIZE) == ZIP_SIG_ZIP64_END)
            zip64End = locator - ZIP64_END_SIZE;
        else
            throw BuildError(in + "damaged archive (the Zip64 end record its locator points to is missing)");
        disk = getU32(file, zip64End + ZIP64_END_DISK);
        centralDisk = getU32(file, zip64End + ZIP64_END_DIRECTORY_DISK);
        entriesHere = getU64(file, zip64End + ZIP64_END_ENTRIES_HERE);
        d.entries = getU64(file, zip64End + ZIP64_END_ENTRIES);
        d.size = getU64(file, zip64End + ZIP64_END_DIRECTORY_SIZE);
        d.offset = getU64(file, zip64End + ZIP64_END_DIRECTORY_OFFSET);
        d.end = zip64End;
        d.zip64 = true;
    }
    if (disk != 0 || centralDisk != 0)
        throw BuildError(in + "part of a split or spanned archive set; join it into one "
                              "archive first (e.g. zip -s 0 in.zip --out whole.zip)");
    if (entriesHere != d.entries) throw BuildError(in + "part of a split or spanned archive set");
    // Limits first: a Zip64 record may claim what no file at hand holds.
    if (d.entries >= ZIP64_MARK16)
        throw BuildError(in + std::to_string(d.entries) + " entries; the self-extractor holds at most "
                              "65,534" + ZIP64_LIMIT_REASON);
    if (d.size >= ZIP64_MARK || d.offset >= ZIP64_MARK - d.size)
        throw BuildError(in + "archive of 4 GiB or more (its central directory ends at byte " +
                         std::to_string(d.offset + d.size) + ")" + ZIP64_LIMIT_REASON);
    if (d.size > d.end || d.offset > d.end - d.size)
        throw BuildError(in + "damaged archive (central directory out of place)");
    return d;
}

// The values a central header's Zip64 field stands in for: each 32-bit
// field (16-bit for the disk) that holds its mark is followed there, in
// this order, by its wider value. False when the field lacks one.
bool widenCentralFields(const std::vector<uint8_t>& b, ExtraBlock wide, uint64_t& uncompressed,
                        uint64_t& compressed, uint64_t& localOffset, uint64_t& disk) {
    size_t at = wide.at, left = wide.at == SIZE_MAX ? 0 : wide.size;
    auto take = [&](uint64_t& value, size_t width) {
        if (left < width) return false;
        value = width == 8 ? getU64(b, at) : getU32(b, at);
        at += width;
        left -= width;
        return true;
    };
    return (uncompressed != ZIP64_MARK || take(uncompressed, 8)) &&
           (compressed != ZIP64_MARK || take(compressed, 8)) &&
           (localOffset != ZIP64_MARK || take(localOffset, 8)) && (disk != ZIP64_MARK16 || take(disk, 4));
}

// The length of the data descriptor at `at`: with or without its signature,
// with 4-byte sizes or, after a local Zip64 field, 8-byte ones. The form that
// repeats the directory's values wins; when none does, the signature and the
// Zip64 field decide.
size_t descriptorLength(const std::vector<uint8_t>& b, size_t at, size_t limit, const ZipEntry& e, bool wide) {
    const size_t usual = wide ? 8 : 4, other = wide ? 4 : 8;
    const struct { size_t signature, width; } forms[] = {
        {ZIP_SIGNATURE_SIZE, usual}, {0, usual}, {ZIP_SIGNATURE_SIZE, other}, {0, other}};
    for (const auto& form : forms) {
        const size_t length = form.signature + 4 + 2 * form.width;
        if (at + length > limit || (form.signature && getU32(b, at) != ZIP_SIG_DESCRIPTOR)) continue;
        const size_t values = at + form.signature;
        auto size = [&](size_t i) {
            const size_t field = values + 4 + i * form.width;
            return form.width == 8 ? getU64(b, field) : uint64_t(getU32(b, field));
        };
        if (getU32(b, values) == e.crc32 && size(0) == e.compressedSize && size(1) == e.uncompressedSize)
            return length;
    }
    const bool signature = at + ZIP_SIGNATURE_SIZE <= limit && getU32(b, at) == ZIP_SIG_DESCRIPTOR;
    return (signature ? ZIP_SIGNATURE_SIZE : 0) + 4 + 2 * usual;
}

// A record copy as the stub reads it: no Zip64 field, and no claim to need
// version 4.5 (Zip64), which nothing left in it does.
void settleRecord(std::vector<uint8_t>& record, size_t versionField, size_t extraAt, size_t extraLengthField) {
    dropZip64Extra(record, extraAt, extraLengthField);
    if (getU16(record, versionField) == ZIP_VERSION_ZIP64) putU16(record, versionField, ZIP_VERSION_20);
}

// The end record names where its directory starts; readers that count back
// from the end record take the directory that ends there. When the two
// differ and a directory header stands at the named place too, the archive
// holds two directories that list different entries.
void checkOneDirectory(const std::vector<uint8_t>& file, const DirectoryPosition& directory, size_t centralStart,
                       const std::string& in) {
    if (directory.offset == centralStart || directory.size == 0 ||
        directory.offset + ZIP_SIGNATURE_SIZE > file.size() ||
        getU32(file, size_t(directory.offset)) != ZIP_SIG_CENTRAL)
        return;
    throw BuildError(in + "the end record names a central directory at byte " + std::to_string(directory.offset) +
                     ", but another one ends at the end record, where readers that count back from it look: "
                     "they would list other entries than the self-extractor unpacks");
}

} // namespace

ZipArchive readZipArchive(const std::vector<uint8_t>& file, const std::string& displayName,
                          std::vector<std::string>* warnings) {
    const std::string in = displayName + ": ";
    const size_t end = findEndRecord(file, in, warnings);
    const DirectoryPosition directory = readDirectoryPosition(file, end, in);
    bool zip64 = directory.zip64;

    // The central directory stands right before the end record (or the Zip64
    // one). When data was put in front of the archive without adjusting its
    // offsets, they are all short by the same amount.
    const size_t centralStart = directory.end - size_t(directory.size);
    const uint64_t shift = centralStart - directory.offset;
    checkOneDirectory(file, directory, centralStart, in);

    std::vector<CentralEntry> entries;
    size_t at = centralStart;
    for (uint64_t i = 0; i < directory.entries; ++i) {
        if (at + ZIP_CENTRAL_HEADER_SIZE > directory.end || getU32(file, at) != ZIP_SIG_CENTRAL)
            throw BuildError(in + "damaged central directory (entry " + std::to_string(i + 1) + ")");
        CentralEntry c;
        c.record = at;
        const size_t nameLength = getU16(file, at + ZIP_CENTRAL_NAME_LENGTH);
        const size_t extraLength = getU16(file, at + ZIP_CENTRAL_EXTRA_LENGTH);
        const size_t commentLen = getU16(file, at + ZIP_CENTRAL_COMMENT_LENGTH);
        const size_t extraAt = at + ZIP_CENTRAL_HEADER_SIZE + nameLength;
        c.recordLength = ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLen;
        if (at + c.recordLength > directory.end)
            throw BuildError(in + "damaged central directory (entry " + std::to_string(i + 1) + ")");
        ZipEntry& e = c.entry;
        e.name.assign(file.begin() + long(at + ZIP_CENTRAL_HEADER_SIZE), file.begin() + long(extraAt));
        e.flags = getU16(file, at + ZIP_CENTRAL_FLAGS);
        e.method = getU16(file, at + ZIP_CENTRAL_METHOD);
        e.crc32 = getU32(file, at + ZIP_CENTRAL_CRC);
        uint64_t compressed = getU32(file, at + ZIP_CENTRAL_COMPRESSED);
        uint64_t uncompressed = getU32(file, at + ZIP_CENTRAL_UNCOMPRESSED);
        uint64_t localOffset = getU32(file, at + ZIP_CENTRAL_LOCAL_OFFSET);
        uint64_t disk = getU16(file, at + ZIP_CENTRAL_DISK);
        const std::string what = in + "entry " + shownName(e.name) + ": ";
        const ExtraBlock wide = findExtra(file, extraAt, extraLength, ZIP_EXTRA_ZIP64);
        zip64 |= wide.at != SIZE_MAX;
        if (!widenCentralFields(file, wide, uncompressed, compressed, localOffset, disk))
            throw BuildError(what + "damaged Zip64 extra field (a value its header marks is missing)");
        if (uncompressed >= ZIP64_MARK || compressed >= ZIP64_MARK)
            throw BuildError(what + std::to_string(std::max(uncompressed, compressed)) +
                             " bytes, 4 GiB or more" + ZIP64_LIMIT_REASON);
        if (localOffset >= ZIP64_MARK)
            throw BuildError(what + "starts at byte " + std::to_string(localOffset) +
                             ", past 4 GiB" + ZIP64_LIMIT_REASON);
        if (disk != 0) throw BuildError(in + "part of a split or spanned archive set");
        e.compressedSize = uint32_t(compressed);
        e.uncompressedSize = uint32_t(uncompressed);
        checkEntryReadable(e);
        c.localOffset = localOffset + shift;
        e.centralRecord.assign(file.begin() + long(at), file.begin() + long(at + c.recordLength));
        settleRecord(e.centralRecord, ZIP_CENTRAL_VERSION_NEEDED, ZIP_CENTRAL_HEADER_SIZE + nameLength,
                     ZIP_CENTRAL_EXTRA_LENGTH);
        putU32(e.centralRecord, ZIP_CENTRAL_COMPRESSED, e.compressedSize);
        putU32(e.centralRecord, ZIP_CENTRAL_UNCOMPRESSED, e.uncompressedSize);
        putU16(e.centralRecord, ZIP_CENTRAL_DISK, 0);
        at += c.recordLength;
        entries.push_back(std::move(c));
    }
    if (at != directory.end)
        throw BuildError(in + "damaged central directory (size does not match its entries)");

    // The local records: each must be where the directory says and name the
    // same entry. Sizes and CRC are the directory's; a local header without
    // flag bit 3 must repeat them.
    for (CentralEntry& c : entries) {
        ZipEntry& e = c.entry;
        const std::string what = in + "entry " + shownName(e.name) + ": ";
        const size_t local = size_t(c.localOffset);
        if (c.localOffset + ZIP_LOCAL_HEADER_SIZE > centralStart || getU32(file, local) != ZIP_SIG_LOCAL)
            throw BuildError(what + "no local header where the central directory points");
        const size_t nameLength = getU16(file, local + ZIP_LOCAL_NAME_LENGTH);
        const size_t extraLength = getU16(file, local + ZIP_LOCAL_EXTRA_LENGTH);
        const size_t extraAt = local + ZIP_LOCAL_HEADER_SIZE + nameLength;
        c.dataStart = extraAt + extraLength;
        if (c.dataStart > centralStart || e.compressedSize > centralStart - c.dataStart)
            throw BuildError(what + "data runs past the central directory");
        c.dataEnd = c.dataStart + e.compressedSize;
        const std::string localName(file.begin() + long(local + ZIP_LOCAL_HEADER_SIZE), file.begin() + long(extraAt));
        const uint16_t localFlags = getU16(file, local + ZIP_LOCAL_FLAGS);
        if (localName != e.name || getU16(file, local + ZIP_LOCAL_METHOD) != e.method ||
            (localFlags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR)) !=
                (e.flags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR)))
            throw BuildError(what + "local header and central directory disagree");
        // A local Zip64 field holds both sizes, uncompressed first, as the
        // format asks of a local header; some writers put there only the
        // sizes the header marks, in that order, as a directory header does.
        const ExtraBlock wide = findExtra(file, extraAt, extraLength, ZIP_EXTRA_ZIP64);
        zip64 |= wide.at != SIZE_MAX;
        uint64_t localCompressed = getU32(file, local + ZIP_LOCAL_COMPRESSED);
        uint64_t localUncompressed = getU32(file, local + ZIP_LOCAL_UNCOMPRESSED);
        if (localCompressed == ZIP64_MARK || localUncompressed == ZIP64_MARK) {
            uint64_t noOffset = 0, noDisk = 0;
            if (wide.at != SIZE_MAX && wide.size >= 2 * sizeof(uint64_t)) {
                localUncompressed = getU64(file, wide.at);
                localCompressed = getU64(file, wide.at + sizeof(uint64_t));
            } else if (!widenCentralFields(file, wide, localUncompressed, localCompressed, noOffset, noDisk)) {
                throw BuildError(what + "damaged Zip64 extra field in the local header");
            }
        }
        c.recordEnd = c.dataEnd;
        if (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            // Written again below in the one form the stub steps over.
            c.recordEnd += descriptorLength(file, c.dataEnd, centralStart, e, wide.at != SIZE_MAX);
            if (c.recordEnd > centralStart) throw BuildError(what + "data descriptor runs past the central directory");
        } else if (getU32(file, local + ZIP_LOCAL_CRC) != e.crc32 || localCompressed != e.compressedSize ||
                   localUncompressed != e.uncompressedSize) {
            throw BuildError(what + "local header and central directory disagree on CRC or sizes");
        }
        e.localRecord.assign(file.begin() + long(local), file.begin() + long(c.dataStart));
        settleRecord(e.localRecord, ZIP_LOCAL_VERSION_NEEDED, ZIP_LOCAL_HEADER_SIZE + nameLength,
                     ZIP_LOCAL_EXTRA_LENGTH);
        // With a data descriptor the local fields may be zero; they get the
        // directory's values, so that a reader of the local header alone
        // finds the entry's end too.
        putU32(e.localRecord, ZIP_LOCAL_CRC, e.crc32);
        putU32(e.localRecord, ZIP_LOCAL_COMPRESSED, e.compressedSize);
        putU32(e.localRecord, ZIP_LOCAL_UNCOMPRESSED, e.uncompressedSize);
        e.data.assign(file.begin() + long(c.dataStart), file.begin() + long(c.dataEnd));
    }

    std::sort(entries.begin(), entries.end(),
              [](const CentralEntry& a, const CentralEntry& b) { return a.localOffset < b.localOffset; });
    // Bytes that no central record accounts for are left out: they are what
    // an entry hidden from the directory is made of, and what listings such
    // as unzip -l do not show.
    uint64_t unlisted = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t next = i + 1 < entries.size() ? size_t(entries[i + 1].localOffset) : centralStart;
        if (next < entries[i].recordEnd)
            throw BuildError(in + "entries " + shownName(entries[i].entry.name) + " and " +
                             shownName(entries[i + 1].entry.name) + " overlap");
        unlisted += next - entries[i].recordEnd;
    }
    if (unlisted && warnings)
        warnings->push_back(in + std::to_string(unlisted) + " bytes between the entries are not listed in "
                            "the central directory (an entry hidden from listings?); they were left out");
    if (zip64 && warnings)
        warnings->push_back(in + "Zip64 records, whose values all fit in 32 bits, were written again "
                                 "without Zip64 (the self-extractor reads only 32-bit records)");

    // Bytes before the first record are no part of the archive: another
    // self-extractor's program, or anything put in front. They are left out
    // as the bytes after it are; only the four-byte marker of a one-disk
    // spanned archive goes without a note, since it means nothing.
    const size_t first = entries.empty() ? centralStart : size_t(entries.front().localOffset);
    const bool spanMarker = first == ZIP_SIGNATURE_SIZE && (getU32(file, 0) == ZIP_SIG_SPAN_MARKER ||
                                           getU32(file, 0) == ZIP_SIG_DESCRIPTOR);
    if (first != 0 && !spanMarker && warnings)
        warnings->push_back(in + std::to_string(first) +
                            " bytes before the first entry (a self-extractor's program, or other data put in "
                            "front of the archive?) were left out");

    ZipArchive archive;
    const size_t commentAt = end + ZIP_END_RECORD_SIZE;
    archive.comment.assign(file.begin() + long(commentAt),
                           file.begin() + long(commentAt + getU16(file, end + ZIP_END_COMMENT_LENGTH)));
    for (CentralEntry& c : entries) {
        checkEntryNames(c.entry);
        checkEntryData(c.entry);
        archive.entries.push_back(std::move(c.entry));
    }
    return archive;
}

std::vector<uint8_t> writeZipArchive(const ZipArchive& archive, uint32_t base, ZipLayout* layout) {
    if (archive.entries.size() >= ZIP64_MARK16)
        throw BuildError("more than 65,534 entries (that needs Zip64, which the self-extractor "
                         "cannot read)");
    std::vector<uint8_t> out;
    std::vector<uint64_t> localOffsets;
    uint64_t total = 0;
    for (const ZipEntry& e : archive.entries) {
        localOffsets.push_back(base + uint64_t(out.size()));
        out.insert(out.end(), e.localRecord.begin(), e.localRecord.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            appendU32(out, ZIP_SIG_DESCRIPTOR);
            appendU32(out, e.crc32);
            appendU32(out, e.compressedSize);
            appendU32(out, e.uncompressedSize);
        }
        total += e.uncompressedSize;
    }
    const uint64_t centralOffset = base + uint64_t(out.size());
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        const size_t at = out.size();
        const auto& record = archive.entries[i].centralRecord;
        out.insert(out.end(), record.begin(), record.end());
        if (localOffsets[i] >= ZIP64_MARK) break; // reported below
        putU32(out, at + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(localOffsets[i]));
    }
    const uint64_t endOffset = base + uint64_t(out.size());
    if (endOffset + ZIP_END_RECORD_SIZE + archive.comment.size() > ZIP64_MARK)
        throw BuildError("the self-extractor would exceed 4 GiB, which needs Zip64; the "
                         "self-extractor reads only 32-bit ZIP records");
    const uint16_t count = uint16_t(archive.entries.size());
    appendU32(out, ZIP_SIG_END);
    appendU16(out, 0); // this disk
    appendU16(out, 0); // the directory's disk
    appendU16(out, count);
    appendU16(out, count);
    appendU32(out, uint32_t(endOffset - centralOffset));
    appendU32(out, uint32_t(centralOffset));
    appendU16(out, uint16_t(archive.comment.size()));
    out.insert(out.end(), archive.comment.begin(), archive.comment.end());
    if (layout) {
        layout->firstRecordOffset = base;
        layout->endRecordOffset = uint32_t(endOffset);
        layout->totalBytes = total;
    }
    return out;
}
