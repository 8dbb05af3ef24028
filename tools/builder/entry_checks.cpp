// The names are checked as the stub sees them on the NT family, where its
// texts are UTF-8 and no byte leads a double-byte character (the tool's own
// platformLeadByte, tools/builder/stub_platform.cpp, says so). A name the
// stub takes in an ANSI code page is checked byte by byte, which is as strict
// for every separator, dot and reserved character, all of them ASCII.

#include "tools/builder/entry_checks.h"

#include <zlib.h>

#include "base/crc32.h"
#include "crypt/traditional.h" // ENCRYPTION_HEADER_SIZE
#include "extract/extra_fields.h"
#include "extract/safe_names.h"
#include "format/sfx_format.h"
#include "tools/builder/build_error.h"

namespace {

// The longest Unicode name the stub takes: its longest name, of characters
// of up to three bytes each.
constexpr size_t MAX_UNICODE_NAME = MAX_ENTRY_NAME * 3;
constexpr size_t INFLATE_CHUNK = 1 << 16;
constexpr int RAW_DEFLATE_WINDOW = -15;

const char* ruleText(UnsafeName reason) {
    switch (reason) {
    case NAME_LEADS_OUT: return "the name leads outside the Unzip-to folder (a '..' component, a drive, a network path or a stream)";
    case NAME_DEVICE: return "the name is that of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or "
                             "without an extension), which Windows opens instead of a file";
    case NAME_NAMES_NOTHING: return "the name names no file (it is empty, only separators, or '.')";
    case NAME_NOT_HELD: return "Windows cannot hold the name as it is written (a control character, one of < > \" | ? *, "
                               "or a part that ends in '.' or ' ')";
    case NAME_SAFE: break;
    }
    return "";
}

// The parser of the stub's extra fields uses the CRC tables.
void prepareCrcTables() {
    static const bool built = (buildCrcTable(), true);
    (void)built;
}

// The name of one record (local or central) and its Unicode Path field, as
// the stub's parser reads them.
void checkRecordNames(const std::string& what, const ZipEntry& e, const std::vector<uint8_t>& record,
                      size_t headerSize, size_t nameLengthField, size_t extraLengthField) {
    if (record.size() < headerSize) return;
    const size_t nameLength = getU16(record, nameLengthField);
    const size_t extraLength = getU16(record, extraLengthField);
    if (headerSize + nameLength + extraLength > record.size()) return;
    const std::string stored(record.begin() + long(headerSize), record.begin() + long(headerSize + nameLength));
    prepareCrcTables();
    ExtraFieldsRecord fields;
    parseExtraFields(record.data() + headerSize + nameLength, uint32_t(extraLength), stored.c_str(),
                     uint32_t(nameLength), &fields);
    const std::string ambiguous = what + "ZIP readers take its name differently (it holds a NUL, or the entry has "
                                         "two Unicode Path fields); the self-extractor refuses it";
    if (fields.ambiguousName) throw BuildError(ambiguous);
    if (!fields.unicodeName || (e.flags & ZIP_FLAG_UTF8_NAME)) return;
    const std::string unicode(fields.unicodeName, fields.unicodeNameLength);
    if (unicode.find('\0') != std::string::npos) throw BuildError(ambiguous);
    if (unicode.size() > MAX_UNICODE_NAME)
        throw BuildError(what + "its Unicode Path field holds a name of " + std::to_string(unicode.size()) +
                         " bytes; the self-extractor accepts at most " + std::to_string(MAX_UNICODE_NAME));
    if (!isValidUtf8(unicode.c_str()))
        throw BuildError(what + "its Unicode Path field holds no valid UTF-8; the self-extractor refuses it");
    checkNameRules(what + "its Unicode Path field names it " + shownName(unicode) + ": ", unicode);
}

} // namespace

std::string shownName(const std::string& name) {
    std::string shown = "'" + name + "'";
    for (char& c : shown)
        if (uint8_t(c) < 0x20) c = '?';
    return shown;
}

void checkNameRules(const std::string& what, const std::string& name) {
    const UnsafeName reason = unsafeNameReason(name.c_str());
    if (reason != NAME_SAFE) throw BuildError(what + ruleText(reason));
}

void checkEntryNames(const ZipEntry& e) {
    const std::string what = "entry " + shownName(e.name) + ": ";
    if ((e.flags & ZIP_FLAG_UTF8_NAME) && !isValidUtf8(e.name.c_str()))
        throw BuildError(what + "its name is marked as UTF-8 but is no valid UTF-8; the self-extractor refuses it");
    checkRecordNames(what, e, e.centralRecord, ZIP_CENTRAL_HEADER_SIZE, ZIP_CENTRAL_NAME_LENGTH,
                     ZIP_CENTRAL_EXTRA_LENGTH);
    checkRecordNames(what, e, e.localRecord, ZIP_LOCAL_HEADER_SIZE, ZIP_LOCAL_NAME_LENGTH, ZIP_LOCAL_EXTRA_LENGTH);
}

void checkEntryData(const ZipEntry& e) {
    const std::string what = "entry " + shownName(e.name) + ": ";
    if (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) return;
    if (e.flags & ZIP_FLAG_ENCRYPTED) {
        if (e.method == ZIP_METHOD_STORED && uint64_t(e.compressedSize) != uint64_t(e.uncompressedSize) + ENCRYPTION_HEADER_SIZE)
            throw BuildError(what + "its encrypted data of " + std::to_string(e.compressedSize) +
                             " bytes cannot make the " + std::to_string(e.uncompressedSize) +
                             " bytes its headers declare; the self-extractor would stop at it");
        return;
    }
    // Deflate data is inflated no further than one byte beyond the declared
    // size: a stream that makes more is refused as soon as it does.
    uint64_t made = 0;
    uint32_t crc = 0;
    bool whole = true;
    if (e.method == ZIP_METHOD_STORED) {
        made = e.data.size();
        crc = uint32_t(crc32(0, e.data.data(), uInt(e.data.size())));
    } else {
        z_stream z{};
        if (inflateInit2(&z, RAW_DEFLATE_WINDOW) != Z_OK) throw BuildError("zlib could not start inflating");
        std::vector<uint8_t> chunk(INFLATE_CHUNK);
        z.next_in = const_cast<Bytef*>(e.data.data());
        z.avail_in = uInt(e.data.size());
        int result = Z_OK;
        while (result == Z_OK && made <= e.uncompressedSize) {
            z.next_out = chunk.data();
            z.avail_out = uInt(std::min<uint64_t>(chunk.size(), uint64_t(e.uncompressedSize) + 1 - made));
            result = inflate(&z, Z_NO_FLUSH);
            const size_t produced = size_t(z.next_out - chunk.data());
            crc = uint32_t(crc32(crc, chunk.data(), uInt(produced)));
            made += produced;
            if (produced == 0 && result == Z_OK) break;
        }
        inflateEnd(&z);
        // The stub writes nothing of a stream that breaks off or turns out
        // damaged after its last bytes were made: only a whole one counts.
        whole = e.data.empty() || result == Z_STREAM_END;
    }
    if (made != e.uncompressedSize)
        throw BuildError(what + "its data makes " + (made > e.uncompressedSize ? "more than " : "") +
                         std::to_string(made > e.uncompressedSize ? e.uncompressedSize : made) + " bytes, not the " +
                         std::to_string(e.uncompressedSize) + " its headers declare; the self-extractor would stop at it");
    if (!whole)
        throw BuildError(what + "its Deflate data is no whole stream (it is damaged or cut short); the self-extractor "
                                "would stop at it");
    if (crc != e.crc32)
        throw BuildError(what + "its data has the CRC-32 " + hexText(crc) + ", not the " + hexText(e.crc32) +
                         " its headers declare; the self-extractor would stop at it");
}
