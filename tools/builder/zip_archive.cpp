// Reading a ZIP archive for the builder: the central directory says where each
// entry is and how long its data runs; the local headers are what the stub
// will read, so both are checked against each other before anything is kept.

#include "tools/builder/zip_archive.h"

#include <algorithm>

#include "tools/builder/build_error.h"

namespace {

// Offsets inside the records (counted from the signature).
constexpr size_t LOCAL_FLAGS = 6, LOCAL_METHOD = 8, LOCAL_CRC = 14, LOCAL_COMPRESSED = 18,
                 LOCAL_UNCOMPRESSED = 22, LOCAL_NAME_LENGTH = 26, LOCAL_EXTRA_LENGTH = 28;
constexpr size_t CENTRAL_FLAGS = 8, CENTRAL_METHOD = 10, CENTRAL_CRC = 16,
                 CENTRAL_COMPRESSED = 20, CENTRAL_UNCOMPRESSED = 24, CENTRAL_NAME_LENGTH = 28,
                 CENTRAL_EXTRA_LENGTH = 30, CENTRAL_COMMENT_LENGTH = 32, CENTRAL_DISK = 34,
                 CENTRAL_LOCAL_OFFSET = 42;
constexpr size_t END_DISK = 4, END_CENTRAL_DISK = 6, END_ENTRIES_HERE = 8, END_ENTRIES = 10,
                 END_CENTRAL_SIZE = 12, END_CENTRAL_OFFSET = 16, END_COMMENT_LENGTH = 20;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr uint32_t ZIP_SIZE_LIMIT = 0xFFFFFFFF; // Zip64 sentinel in 32-bit fields
constexpr uint16_t ZIP_COUNT_LIMIT = 0xFFFF;    // Zip64 sentinel in 16-bit fields
constexpr size_t MAX_COMMENT = 0xFFFF;

const char* const ZIP64_ADVICE = " (the self-extractor reads only 32-bit ZIP records; make the "
                                 "archive without Zip64, e.g. with zip -fz-)";

bool hasZip64Extra(const std::vector<uint8_t>& b, size_t at, size_t length) {
    size_t end = at + length;
    while (at + 4 <= end) {
        uint16_t id = getU16(b, at);
        uint16_t size = getU16(b, at + 2);
        if (id == ZIP_EXTRA_ZIP64) return true;
        at += 4 + size_t(size);
    }
    return false;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

struct CentralEntry {
    size_t record = 0;       // file offset of the central header
    size_t recordLength = 0; // with name, extra field and comment
    uint64_t localOffset = 0; // actual file offset of the local header
    size_t dataStart = 0, dataEnd = 0, recordEnd = 0;
    ZipEntry entry;
};

} // namespace

void checkEntryReadable(const ZipEntry& e) {
    const std::string what = "entry " + quoted(e.name);
    if (e.name.empty()) throw BuildError("an entry has an empty name; the self-extractor "
                                         "cannot make a file of it");
    if (e.name.size() > ZIP_MAX_NAME_LENGTH)
        throw BuildError(what + ": name of " + std::to_string(e.name.size()) +
                         " characters; the self-extractor accepts at most " +
                         std::to_string(ZIP_MAX_NAME_LENGTH));
    if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATED)
        throw BuildError(what + ": compression method " + std::to_string(e.method) +
                         "; the self-extractor reads only Stored (0) and Deflate (8)");
    if (e.flags & (ZIP_FLAG_STRONG_ENCRYPTION | ZIP_FLAG_MASKED_HEADERS))
        throw BuildError(what + ": strong encryption; the self-extractor reads only the "
                                "traditional ZIP encryption");
    // The stub puts the Unzip-to folder in front of the name as it stands, so
    // a name that climbs out of it or names a root or drive would write
    // outside the folder the user chose.
    bool climbs = false;
    size_t start = 0;
    for (size_t i = 0; i <= e.name.size(); ++i) {
        if (i == e.name.size() || e.name[i] == '/' || e.name[i] == '\\') {
            climbs |= e.name.compare(start, i - start, "..") == 0;
            start = i + 1;
        }
    }
    if (climbs || e.name[0] == '/' || e.name[0] == '\\' || (e.name.size() > 1 && e.name[1] == ':'))
        throw BuildError(what + ": the name leads outside the Unzip-to folder (a root, a drive "
                                "or a '..' component)");
    char last = e.name.back();
    // The stub steps over a folder's data only when its uncompressed size is 0;
    // any other data would be read as the next record.
    if ((last == '/' || last == '\\') && e.uncompressedSize != 0)
        throw BuildError(what + ": a folder entry that holds data");
}

ZipEntry makeZipEntry(const std::string& name, uint16_t flags, uint16_t method, uint16_t dosTime,
                      uint16_t dosDate, uint32_t crc32, uint32_t uncompressedSize,
                      std::vector<uint8_t> data, uint32_t externalAttributes) {
    // Version 2.0 (folders, Deflate, traditional encryption), made on MS-DOS:
    // the attributes are the DOS ones the Windows side understands.
    constexpr uint16_t VERSION_20 = 20;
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
    appendU16(l, VERSION_20);
    appendU16(l, flags);
    appendU16(l, method);
    appendU16(l, dosTime);
    appendU16(l, dosDate);
    appendU32(l, crc32);
    appendU32(l, e.compressedSize);
    appendU32(l, uncompressedSize);
    appendU16(l, uint16_t(name.size()));
    appendU16(l, 0);
    l.insert(l.end(), name.begin(), name.end());
    auto& c = e.centralRecord;
    appendU32(c, ZIP_SIG_CENTRAL);
    appendU16(c, VERSION_20);
    appendU16(c, VERSION_20);
    appendU16(c, flags);
    appendU16(c, method);
    appendU16(c, dosTime);
    appendU16(c, dosDate);
    appendU32(c, crc32);
    appendU32(c, e.compressedSize);
    appendU32(c, uncompressedSize);
    appendU16(c, uint16_t(name.size()));
    appendU16(c, 0); // extra field
    appendU16(c, 0); // comment
    appendU16(c, 0); // disk
    appendU16(c, 0); // internal attributes
    appendU32(c, externalAttributes);
    appendU32(c, 0); // local-header offset, set when written
    c.insert(c.end(), name.begin(), name.end());
    return e;
}

ZipArchive readZipArchive(const std::vector<uint8_t>& file, const std::string& displayName) {
    const std::string in = displayName + ": ";
    const size_t size = file.size();
    if (size < ZIP_END_RECORD_SIZE) throw BuildError(in + "not a ZIP archive (too short)");

    // The end record is the last signature whose comment reaches the end of
    // the file; a comment of up to 65,535 bytes may follow it.
    size_t end = SIZE_MAX;
    bool signatureSeen = false;
    size_t lowest = size - ZIP_END_RECORD_SIZE > MAX_COMMENT ? size - ZIP_END_RECORD_SIZE - MAX_COMMENT : 0;
    for (size_t at = size - ZIP_END_RECORD_SIZE + 1; at-- > lowest;) {
        if (getU32(file, at) != ZIP_SIG_END) continue;
        signatureSeen = true;
        if (at + ZIP_END_RECORD_SIZE + getU16(file, at + END_COMMENT_LENGTH) == size) {
            end = at;
            break;
        }
    }
    if (end == SIZE_MAX && !signatureSeen)
        throw BuildError(in + "not a ZIP archive (no end-of-central-directory record)");
    if (end == SIZE_MAX)
        throw BuildError(in + "the end-of-central-directory record does not end the file "
                              "(damaged archive or data appended after it)");
    if (end >= ZIP64_LOCATOR_SIZE && getU32(file, end - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR)
        throw BuildError(in + "Zip64 archive" + ZIP64_ADVICE);
    if (getU16(file, end + END_DISK) != 0 || getU16(file, end + END_CENTRAL_DISK) != 0)
        throw BuildError(in + "part of a split or spanned archive set; join it into one "
                              "archive first (e.g. zip -s 0 in.zip --out whole.zip)");
    const uint16_t entryCount = getU16(file, end + END_ENTRIES);
    const uint32_t centralSize = getU32(file, end + END_CENTRAL_SIZE);
    const uint32_t centralOffset = getU32(file, end + END_CENTRAL_OFFSET);
    if (entryCount == ZIP_COUNT_LIMIT || centralSize == ZIP_SIZE_LIMIT ||
        centralOffset == ZIP_SIZE_LIMIT)
        throw BuildError(in + "Zip64 archive" + ZIP64_ADVICE);
    if (getU16(file, end + END_ENTRIES_HERE) != entryCount)
        throw BuildError(in + "part of a split or spanned archive set");
    if (centralSize > end || centralOffset > end - centralSize)
        throw BuildError(in + "damaged archive (central directory out of place)");

    // The central directory stands right before the end record. When data was
    // put in front of the archive without adjusting its offsets, they are all
    // short by the same amount.
    const size_t centralStart = end - centralSize;
    const uint64_t shift = centralStart - centralOffset;

    std::vector<CentralEntry> entries;
    size_t at = centralStart;
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (at + ZIP_CENTRAL_HEADER_SIZE > end || getU32(file, at) != ZIP_SIG_CENTRAL)
            throw BuildError(in + "damaged central directory (entry " + std::to_string(i + 1) + ")");
        CentralEntry c;
        c.record = at;
        const size_t nameLength = getU16(file, at + CENTRAL_NAME_LENGTH);
        const size_t extraLength = getU16(file, at + CENTRAL_EXTRA_LENGTH);
        const size_t commentLen = getU16(file, at + CENTRAL_COMMENT_LENGTH);
        c.recordLength = ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLen;
        if (at + c.recordLength > end)
            throw BuildError(in + "damaged central directory (entry " + std::to_string(i + 1) + ")");
        ZipEntry& e = c.entry;
        e.name.assign(file.begin() + long(at + ZIP_CENTRAL_HEADER_SIZE),
                      file.begin() + long(at + ZIP_CENTRAL_HEADER_SIZE + nameLength));
        e.flags = getU16(file, at + CENTRAL_FLAGS);
        e.method = getU16(file, at + CENTRAL_METHOD);
        e.crc32 = getU32(file, at + CENTRAL_CRC);
        e.compressedSize = getU32(file, at + CENTRAL_COMPRESSED);
        e.uncompressedSize = getU32(file, at + CENTRAL_UNCOMPRESSED);
        const uint32_t localOffset = getU32(file, at + CENTRAL_LOCAL_OFFSET);
        const std::string what = in + "entry " + quoted(e.name) + ": ";
        if (e.compressedSize == ZIP_SIZE_LIMIT || e.uncompressedSize == ZIP_SIZE_LIMIT ||
            localOffset == ZIP_SIZE_LIMIT ||
            hasZip64Extra(file, at + ZIP_CENTRAL_HEADER_SIZE + nameLength, extraLength))
            throw BuildError(what + "Zip64 record" + ZIP64_ADVICE);
        if (getU16(file, at + CENTRAL_DISK) != 0)
            throw BuildError(in + "part of a split or spanned archive set");
        checkEntryReadable(e);
        c.localOffset = localOffset + shift;
        e.centralRecord.assign(file.begin() + long(at), file.begin() + long(at + c.recordLength));
        at += c.recordLength;
        entries.push_back(std::move(c));
    }
    if (at != end) throw BuildError(in + "damaged central directory (size does not match its entries)");

    // The local records: each must be where the directory says, name the same
    // entry, and carry the sizes the stub will read from it.
    for (CentralEntry& c : entries) {
        ZipEntry& e = c.entry;
        const std::string what = in + "entry " + quoted(e.name) + ": ";
        const size_t local = size_t(c.localOffset);
        if (c.localOffset + ZIP_LOCAL_HEADER_SIZE > centralStart || getU32(file, local) != ZIP_SIG_LOCAL)
            throw BuildError(what + "no local header where the central directory points");
        const size_t nameLength = getU16(file, local + LOCAL_NAME_LENGTH);
        const size_t extraLength = getU16(file, local + LOCAL_EXTRA_LENGTH);
        c.dataStart = local + ZIP_LOCAL_HEADER_SIZE + nameLength + extraLength;
        if (c.dataStart > centralStart || e.compressedSize > centralStart - c.dataStart)
            throw BuildError(what + "data runs past the central directory");
        c.dataEnd = c.dataStart + e.compressedSize;
        const std::string localName(file.begin() + long(local + ZIP_LOCAL_HEADER_SIZE),
                                    file.begin() + long(local + ZIP_LOCAL_HEADER_SIZE + nameLength));
        const uint16_t localFlags = getU16(file, local + LOCAL_FLAGS);
        if (localName != e.name || getU16(file, local + LOCAL_METHOD) != e.method ||
            (localFlags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR)) !=
                (e.flags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR)))
            throw BuildError(what + "local header and central directory disagree");
        if (hasZip64Extra(file, local + ZIP_LOCAL_HEADER_SIZE + nameLength, extraLength) ||
            getU32(file, local + LOCAL_COMPRESSED) == ZIP_SIZE_LIMIT ||
            getU32(file, local + LOCAL_UNCOMPRESSED) == ZIP_SIZE_LIMIT)
            throw BuildError(what + "Zip64 record" + ZIP64_ADVICE);
        c.recordEnd = c.dataEnd;
        if (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            // The descriptor may come with or without its signature; it is
            // written again below in the one form the stub steps over.
            const bool signed_ = c.dataEnd + 4 <= centralStart && getU32(file, c.dataEnd) == ZIP_SIG_DESCRIPTOR;
            c.recordEnd += signed_ ? ZIP_DESCRIPTOR_SIZE : ZIP_DESCRIPTOR_SIZE - 4;
            if (c.recordEnd > centralStart) throw BuildError(what + "data descriptor runs past the central directory");
        } else if (getU32(file, local + LOCAL_CRC) != e.crc32 ||
                   getU32(file, local + LOCAL_COMPRESSED) != e.compressedSize ||
                   getU32(file, local + LOCAL_UNCOMPRESSED) != e.uncompressedSize) {
            throw BuildError(what + "local header and central directory disagree on CRC or sizes");
        }
        e.localRecord.assign(file.begin() + long(local), file.begin() + long(c.dataStart));
        // With a data descriptor the local fields may be zero; the stub reads
        // them alone, so they get the directory's values.
        putU32(e.localRecord, LOCAL_CRC, e.crc32);
        putU32(e.localRecord, LOCAL_COMPRESSED, e.compressedSize);
        putU32(e.localRecord, LOCAL_UNCOMPRESSED, e.uncompressedSize);
        e.data.assign(file.begin() + long(c.dataStart), file.begin() + long(c.dataEnd));
    }

    std::sort(entries.begin(), entries.end(),
              [](const CentralEntry& a, const CentralEntry& b) { return a.localOffset < b.localOffset; });
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].localOffset < entries[i - 1].recordEnd)
            throw BuildError(in + "entries " + quoted(entries[i - 1].entry.name) + " and " +
                             quoted(entries[i].entry.name) + " overlap");

    // Bytes before the first record would be lost: only the four-byte marker
    // of a one-disk spanned archive is known to mean nothing.
    const size_t first = entries.empty() ? centralStart : size_t(entries.front().localOffset);
    const bool spanMarker = first == 4 && (getU32(file, 0) == ZIP_SIG_SPAN_MARKER ||
                                           getU32(file, 0) == ZIP_SIG_DESCRIPTOR);
    if (first != 0 && !spanMarker)
        throw BuildError(in + std::to_string(first) +
                         " bytes before the first local header (a self-extractor, or data "
                         "prepended to the archive?); remove them first, e.g. with zip -J");

    ZipArchive archive;
    archive.comment.assign(file.begin() + long(end + ZIP_END_RECORD_SIZE), file.end());
    for (CentralEntry& c : entries) archive.entries.push_back(std::move(c.entry));
    return archive;
}

std::vector<uint8_t> writeZipArchive(const ZipArchive& archive, uint32_t base, ZipLayout* layout) {
    if (archive.entries.size() >= ZIP_COUNT_LIMIT)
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
        if (localOffsets[i] >= ZIP_SIZE_LIMIT) break; // reported below
        putU32(out, at + CENTRAL_LOCAL_OFFSET, uint32_t(localOffsets[i]));
    }
    const uint64_t endOffset = base + uint64_t(out.size());
    if (endOffset + ZIP_END_RECORD_SIZE + archive.comment.size() > ZIP_SIZE_LIMIT)
        throw BuildError("the self-extractor would exceed 4 GiB, which needs Zip64; the "
                         "self-extractor reads only 32-bit ZIP records");
    const uint16_t count = uint16_t(archive.entries.size());
    appendU32(out, ZIP_SIG_END);
    appendU16(out, 0);
    appendU16(out, 0);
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
