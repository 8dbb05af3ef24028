#include "tools/builder/span_set.h"

#include <algorithm>
#include <cstdio>

#include "crypt/traditional.h" // ENCRYPTION_HEADER_SIZE
#include "format/sfx_config.h"
#include "tools/builder/build_error.h"
#include "tools/builder/pe_image.h"

namespace {

// Lays the archive's records out on the disks. Offsets within a piece count
// from its first byte; disk 1's .EXE piece begins with the program, so its
// records start at the archive offset.
class SetWriter {
public:
    SetWriter(const SpanOptions& span, uint64_t firstCapacity) : span_(span) {
        pieces_.emplace_back();
        capacities_.push_back(firstCapacity);
    }

    // Bytes the reader takes in one read of the current piece.
    void whole(const uint8_t* bytes, size_t n, const char* what) {
        if (used() + n > capacity()) newDisk();
        if (n > capacity())
            throw BuildError(std::string(what) + " of " + std::to_string(n) + " bytes does not fit on disk " +
                             std::to_string(pieces_.size()) + " (" + std::to_string(capacity()) +
                             " bytes free); raise --span-size");
        append(bytes, n);
    }
    // Entry data, which the reader follows from one piece into the next.
    void flowing(const uint8_t* bytes, size_t n) {
        while (n > 0) {
            if (used() == capacity()) newDisk();
            size_t take = size_t(std::min<uint64_t>(n, capacity() - used()));
            append(bytes, take);
            bytes += take;
            n -= take;
        }
    }
    uint32_t disk() const { return uint32_t(pieces_.size() - 1); }
    // Offset of the next byte within its piece's file.
    uint32_t offset(uint32_t base) const { return uint32_t((disk() == 0 ? base : 0) + used()); }
    std::vector<std::vector<uint8_t>>& pieces() { return pieces_; }

private:
    uint64_t used() const { return pieces_.back().size(); }
    uint64_t capacity() const { return capacities_.back(); }
    void append(const uint8_t* bytes, size_t n) { pieces_.back().insert(pieces_.back().end(), bytes, bytes + n); }
    void newDisk() {
        if (pieces_.size() >= 0xFFFE) throw BuildError("the set would take more than 65,534 disks");
        size_t index = pieces_.size();
        pieces_.emplace_back();
        capacities_.push_back(span_.pieceSizes[std::min(index, span_.pieceSizes.size() - 1)]);
    }

    const SpanOptions& span_;
    std::vector<std::vector<uint8_t>> pieces_;
    std::vector<uint64_t> capacities_;
};

// A set is read front to back, where the end of a stored entry whose local
// header leaves its sizes to a data descriptor cannot be found: such an entry
// is written with its sizes in the local header and no descriptor. An
// encrypted one keeps its descriptor, since the byte that checks its password
// was taken from the time rather than the CRC because of it; its local header
// carries the sizes all the same.
bool needsNoDescriptor(const ZipEntry& e) {
    return (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) && !(e.flags & ZIP_FLAG_ENCRYPTED) && e.method == ZIP_METHOD_STORED;
}

// The pieces of the set; base is the offset of the archive in disk 1's piece.
std::vector<std::vector<uint8_t>> cutArchive(const ZipArchive& archive, const SpanOptions& span, uint32_t base,
                                             uint64_t firstCapacity, ZipLayout* layout) {
    if (archive.entries.size() >= 0xFFFF) throw BuildError("more than 65,534 entries");
    SetWriter out(span, firstCapacity);
    std::vector<uint8_t> marker;
    appendU32(marker, ZIP_SIG_DESCRIPTOR); // a split archive opens with this signature
    out.whole(marker.data(), marker.size(), "the split marker");
    std::vector<std::pair<uint32_t, uint32_t>> localAt; // disk, offset
    uint64_t total = 0;
    std::vector<ZipEntry> entries;
    for (const ZipEntry& given : archive.entries) {
        entries.push_back(given);
        ZipEntry& e = entries.back();
        if (needsNoDescriptor(e)) setEntryFlags(e, uint16_t(e.flags & ~ZIP_FLAG_DATA_DESCRIPTOR));
        // The header, name, extra field and encryption header in one piece.
        std::vector<uint8_t> head = e.localRecord;
        size_t inHead = (e.flags & ZIP_FLAG_ENCRYPTED) ? std::min<size_t>(ENCRYPTION_HEADER_SIZE, e.data.size()) : 0;
        head.insert(head.end(), e.data.begin(), e.data.begin() + long(inHead));
        std::vector<uint8_t> tail; // the descriptor with the last data byte
        size_t flowEnd = e.data.size();
        if (e.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
            if (flowEnd > inHead) tail.push_back(e.data[--flowEnd]);
            appendU32(tail, ZIP_SIG_DESCRIPTOR);
            appendU32(tail, e.crc32);
            appendU32(tail, e.compressedSize);
            appendU32(tail, e.uncompressedSize);
            if (flowEnd == inHead && tail.size() == ZIP_DESCRIPTOR_SIZE) {
                head.insert(head.end(), tail.begin(), tail.end());
                tail.clear();
            }
        }
        const std::string what = "the local header of " + e.name;
        out.whole(head.data(), head.size(), what.c_str());
        localAt.emplace_back(out.disk(), uint32_t(out.offset(base) - head.size()));
        out.flowing(e.data.data() + inHead, flowEnd - inHead);
        if (!tail.empty()) out.whole(tail.data(), tail.size(), ("the data descriptor of " + e.name).c_str());
        total += e.uncompressedSize;
    }
    uint32_t centralDisk = 0, centralOffset = 0, centralSize = 0, onLastDisk = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<uint8_t> record = entries[i].centralRecord;
        putU16(record, ZIP_CENTRAL_DISK, uint16_t(localAt[i].first));
        putU32(record, ZIP_CENTRAL_LOCAL_OFFSET, localAt[i].second);
        uint32_t diskBefore = out.disk();
        out.whole(record.data(), record.size(), "a central-directory header");
        if (out.disk() != diskBefore) onLastDisk = 0;
        if (i == 0) {
            centralDisk = out.disk();
            centralOffset = uint32_t(out.offset(base) - record.size());
        }
        centralSize += uint32_t(record.size());
        ++onLastDisk;
    }
    std::vector<uint8_t> end;
    appendU32(end, ZIP_SIG_END);
    appendU16(end, 0); // this disk, set below
    appendU16(end, uint16_t(centralDisk));
    appendU16(end, 0); // entries on this disk, set below
    appendU16(end, uint16_t(archive.entries.size()));
    appendU32(end, centralSize);
    appendU32(end, centralOffset);
    appendU16(end, uint16_t(archive.comment.size()));
    end.insert(end.end(), archive.comment.begin(), archive.comment.end());
    uint32_t diskBefore = out.disk();
    out.whole(end.data(), end.size(), "the end record");
    if (out.disk() != diskBefore) onLastDisk = 0;
    if (archive.entries.empty()) centralDisk = out.disk(), centralOffset = out.offset(base) - uint32_t(end.size());
    std::vector<std::vector<uint8_t>>& pieces = out.pieces();
    std::vector<uint8_t>& last = pieces.back();
    size_t at = last.size() - end.size();
    putU16(last, at + ZIP_END_THIS_DISK, uint16_t(out.disk()));
    putU16(last, at + ZIP_END_DIRECTORY_DISK, uint16_t(centralDisk));
    putU16(last, at + ZIP_END_ENTRIES_HERE, uint16_t(onLastDisk));
    putU32(last, at + ZIP_END_DIRECTORY_OFFSET, centralOffset);
    if (layout) {
        layout->firstRecordOffset = base;
        // A set that fits on the first disk of .EXE pieces is one archive in
        // the program's file, which the stub reads as such and checks; a
        // longer set's end record is on its last disk.
        layout->endRecordOffset = pieces.size() == 1 && base ? uint32_t(base + at) : 0;
        layout->totalBytes = total;
        layout->lastDisk = uint16_t(pieces.size());
    }
    return std::move(pieces);
}

// Where the bytes of an end record's signature stand in a piece, or npos.
size_t endSignatureAt(const std::vector<uint8_t>& piece) {
    for (size_t at = 0; at + ZIP_SIGNATURE_SIZE <= piece.size(); ++at)
        if (getU32(piece, at) == ZIP_SIG_END) return at;
    return std::string::npos;
}

std::string pieceName(const std::string& programName, bool exe) {
    size_t dot = programName.rfind('.');
    return (dot == std::string::npos ? programName : programName.substr(0, dot)) + (exe ? ".EXE" : ".ZIP");
}

} // namespace

std::string spanDiskLabel(unsigned number) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %03u", number);
    return label;
}

SpannedSet buildSpannedSet(const std::vector<uint8_t>& stub, const ZipArchive& archive, const SfxSettings& settings,
                           const SpanOptions& span, const std::string& programName,
                           std::vector<std::string>* warnings) {
    if (span.pieceSizes.empty()) throw BuildError("no piece size given for the spanned set");
    const auto rewritten = std::count_if(archive.entries.begin(), archive.entries.end(), needsNoDescriptor);
    if (rewritten && warnings)
        warnings->push_back(std::to_string(rewritten) + " stored entries with data descriptors were written with "
                            "their sizes in the local header and no descriptor, as a spanned set is read front to back");
    SfxSettings spanned = settings;
    spanned.flags |= SFX_FLAG_SPANNED;
    if (span.exePieces) spanned.flags |= SFX_FLAG_SPAN_EXE;
    else spanned.flags &= ~uint32_t(SFX_FLAG_SPAN_EXE);
    const uint32_t alignment = readPeImage(stub).fileAlignment;

    SpannedSet set;
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint8_t> program;
    if (span.exePieces) {
        // Disk 1's piece is the program; the file is padded to the section
        // alignment, so the archive's part ends where no padding follows entry
        // data: at an aligned offset, or before a record, where the zero bytes
        // are passed over as no signature.
        program = buildSelfExtractor(stub, archive, spanned, &set.layout, warnings,
                                     [&](uint32_t archiveOffset, ZipLayout* layout) {
                                         uint64_t end = span.pieceSizes[0] / alignment * alignment;
                                         for (;;) {
                                             if (end <= archiveOffset + 4)
                                                 throw BuildError("--span-size " + std::to_string(span.pieceSizes[0]) +
                                                                  " leaves no room for the archive on disk 1 after "
                                                                  "the program's " + std::to_string(archiveOffset) +
                                                                  " bytes");
                                             pieces = cutArchive(archive, span, archiveOffset, end - archiveOffset, layout);
                                             // The self-extractor reads a program file that holds an
                                             // end-record signature as one whole archive: disk 1 of a
                                             // longer set must end before any such bytes of entry data.
                                             const size_t found = pieces.size() == 1 ? std::string::npos
                                                                                     : endSignatureAt(pieces[0]);
                                             if (found == std::string::npos) return pieces[0];
                                             end = (archiveOffset + found) / alignment * alignment;
                                         }
                                     });
        pieces[0] = program;
        set.disks.resize(pieces.size());
        for (size_t d = 0; d < pieces.size(); ++d)
            set.disks[d].files.push_back({pieceName(programName, true), std::move(pieces[d])});
    } else {
        // The program holds no archive; the pieces are cut to the room its
        // file leaves on disk 1, and it records the number of the last.
        program = buildSelfExtractor(stub, archive, spanned, &set.layout, warnings,
                                     [&](uint32_t archiveOffset, ZipLayout* layout) {
                                         const uint64_t programSize = alignUp(archiveOffset, alignment);
                                         if (span.pieceSizes[0] <= programSize + 4)
                                             throw BuildError("--span-size " + std::to_string(span.pieceSizes[0]) +
                                                              " leaves no room on disk 1 beside the program's " +
                                                              std::to_string(programSize) + " bytes");
                                         pieces = cutArchive(archive, span, 0, span.pieceSizes[0] - programSize, layout);
                                         return std::vector<uint8_t>();
                                     });
        set.disks.resize(pieces.size());
        set.disks[0].files.push_back({programName, std::move(program)});
        for (size_t d = 0; d < pieces.size(); ++d)
            set.disks[d].files.push_back({pieceName(programName, false), std::move(pieces[d])});
    }
    for (size_t d = 0; d < set.disks.size(); ++d) set.disks[d].label = spanDiskLabel(unsigned(d + 1));
    return set;
}
