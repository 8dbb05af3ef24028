// Resource trees as the PE format lays them out: three levels of directory
// tables (type, name, language), each table a 16-byte header and its 8-byte
// entries sorted by number, then a 16-byte data entry per leaf (the data's
// address and size), then the data, each piece aligned to 8 bytes.
// VS_VERSIONINFO: nested blocks of length, value length, type (1 text, 0
// binary), a UTF-16 key, padding to 4 bytes, the value and the children.

#include "tools/builder/resources.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "extract/safe_names.h"
#include "tools/builder/build_error.h"
#include "tools/builder/pe_image.h"

namespace {

constexpr uint32_t DIRECTORY_HEADER_SIZE = 16, DIRECTORY_ENTRY_SIZE_BYTES = 8, DATA_ENTRY_SIZE = 16;
constexpr uint32_t SUBDIRECTORY = 0x80000000u, NAMED = 0x80000000u;
constexpr uint32_t RESOURCE_DATA_ALIGNMENT = 8;
constexpr uint32_t DIRECTORY_RESOURCE = 2;
// Optional header offsets of the data directories, PE32 and PE32+.
constexpr uint32_t OPT_DIRECTORIES_PE32 = 96, OPT_DIRECTORIES_PE32_PLUS = 112;
// Icon files: ICONDIR (6 bytes), then ICONDIRENTRY records of 16 bytes;
// the group resource keeps the same records with a 2-byte resource name in
// place of the 4-byte file offset.
constexpr uint32_t ICON_HEADER_SIZE = 6, ICON_ENTRY_SIZE = 16, GROUP_ENTRY_SIZE = 14;
constexpr uint16_t ICON_TYPE_ICON = 1;
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t BITMAPINFOHEADER_SIZE = 40;
// VS_FIXEDFILEINFO.
constexpr uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD, FIXED_FILE_INFO_VERSION = 0x00010000;
constexpr uint32_t VOS_NT_WINDOWS32 = 0x00040004, VFT_APP = 1;
constexpr uint16_t CODE_PAGE_UNICODE = 1200;

struct Section {
    uint32_t virtualAddress, virtualSize, rawPointer, rawSize;
};

std::vector<Section> sectionsOf(const std::vector<uint8_t>& file, const PeImage& image) {
    std::vector<Section> sections;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        const uint32_t s = image.sectionTable + i * PE_SECTION_HEADER_SIZE;
        sections.push_back({getU32(file, s + 12), getU32(file, s + 8), getU32(file, s + 20), getU32(file, s + 16)});
    }
    return sections;
}

// Reads the stub's resource tree through its addresses.
struct TreeReader {
    const std::vector<uint8_t>& file;
    std::vector<Section> sections;
    uint32_t base;

    uint32_t offset(uint32_t rva, uint32_t length) const {
        for (const Section& s : sections) {
            if (rva >= s.virtualAddress && uint64_t(rva) + length <= uint64_t(s.virtualAddress) + s.rawSize &&
                uint64_t(s.rawPointer) + (rva - s.virtualAddress) + length <= file.size())
                return s.rawPointer + (rva - s.virtualAddress);
        }
        throw BuildError("the stub's resources lie outside its file data (damaged stub?)");
    }
    // (key, target) of a directory table's entries.
    std::vector<std::pair<uint32_t, uint32_t>> entries(uint32_t tableOffset) const {
        const uint32_t at = offset(base + tableOffset, DIRECTORY_HEADER_SIZE);
        const uint32_t count = uint32_t(getU16(file, at + 12)) + getU16(file, at + 14);
        std::vector<std::pair<uint32_t, uint32_t>> found;
        const uint32_t first = offset(base + tableOffset + DIRECTORY_HEADER_SIZE, count * DIRECTORY_ENTRY_SIZE_BYTES);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t key = getU32(file, first + 8 * i);
            if (key & NAMED) throw BuildError("the stub has a resource named by text, which the builder does not carry over");
            found.emplace_back(key, getU32(file, first + 8 * i + 4));
        }
        return found;
    }
};

void appendUtf16(std::vector<uint8_t>& out, const std::string& utf8, const char* option) {
    if (utf8.find('\0') != std::string::npos) throw BuildError(std::string(option) + " text holds a NUL character");
    // The stub's own rule: no overlong forms, no surrogates, nothing past U+10FFFF.
    if (!isValidUtf8(utf8.c_str())) throw BuildError(std::string(option) + " text is not valid UTF-8");
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t lead = uint8_t(utf8[i]);
        const uint32_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (uint32_t k = 1; k < length; ++k) code = code << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            appendU16(out, uint16_t(0xD800 | code >> 10));
            appendU16(out, uint16_t(0xDC00 | (code & 0x3FF)));
        } else {
            appendU16(out, uint16_t(code));
        }
        i += length;
    }
}

void padTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// One VS_VERSIONINFO block: its header, key, value and children.
std::vector<uint8_t> versionBlock(const char* key, uint16_t type, const std::vector<uint8_t>& value,
                                  uint16_t valueLength, const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> block(6, 0);
    appendUtf16(block, key, "version key");
    appendU16(block, 0);
    padTo4(block);
    block.insert(block.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        padTo4(block);
        block.insert(block.end(), child.begin(), child.end());
    }
    putU16(block, 0, uint16_t(block.size()));
    putU16(block, 2, valueLength);
    putU16(block, 4, type);
    return block;
}

std::vector<uint8_t> versionString(const char* key, const std::string& text, const char* option) {
    std::vector<uint8_t> value;
    appendUtf16(value, text, option);
    appendU16(value, 0);
    // Text values count their characters, the terminator included.
    return versionBlock(key, 1, value, uint16_t(value.size() / 2), {});
}

} // namespace

void parseVersion(const std::string& text, uint16_t version[4]) {
    const std::string refusal = "--version takes one to four numbers from 0 to 65535 separated by dots, "
                                "e.g. 1.2.0.5; not \"" + text + "\"";
    uint16_t parts[4] = {};
    size_t count = 0, start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (count == 4 || part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(part) > 65535)
            throw BuildError(refusal);
        parts[count++] = uint16_t(std::stoul(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::copy(parts, parts + 4, version);
}

std::vector<ResourceLeaf> readResourceLeaves(const std::vector<uint8_t>& file, const PeImage& image) {
    const uint32_t directories = image.optionalHeader + (image.plus ? OPT_DIRECTORIES_PE32_PLUS : OPT_DIRECTORIES_PE32);
    if (getU32(file, directories - 4) <= DIRECTORY_RESOURCE) return {};
    const uint32_t base = getU32(file, directories + DIRECTORY_RESOURCE * 8);
    if (base == 0) return {};
    const TreeReader tree{file, sectionsOf(file, image), base};
    std::vector<ResourceLeaf> leaves;
    for (const auto& [type, typeTarget] : tree.entries(0)) {
        if (!(typeTarget & SUBDIRECTORY)) throw BuildError("the stub's resource tree is damaged");
        for (const auto& [name, nameTarget] : tree.entries(typeTarget & ~SUBDIRECTORY)) {
            if (!(nameTarget & SUBDIRECTORY)) throw BuildError("the stub's resource tree is damaged");
            for (const auto& [language, leaf] : tree.entries(nameTarget & ~SUBDIRECTORY)) {
                if (leaf & SUBDIRECTORY) throw BuildError("the stub's resource tree is damaged");
                const uint32_t entry = tree.offset(base + leaf, DATA_ENTRY_SIZE);
                const uint32_t size = getU32(file, entry + 4);
                const uint32_t at = tree.offset(getU32(file, entry), size);
                if (type > 0xFFFF || name > 0xFFFF || language > 0xFFFF)
                    throw BuildError("the stub's resource tree is damaged");
                leaves.push_back({uint16_t(type), uint16_t(name), uint16_t(language),
                                  std::vector<uint8_t>(file.begin() + at, file.begin() + at + size)});
            }
        }
    }
    return leaves;
}

std::vector<ResourceLeaf> iconLeaves(const std::vector<uint8_t>& ico, const std::string& path) {
    const std::string notIcon = path + ": not a Windows icon file (.ico): ";
    if (ico.size() < ICON_HEADER_SIZE || getU16(ico, 0) != 0 || getU16(ico, 2) != ICON_TYPE_ICON)
        throw BuildError(notIcon + "no icon header");
    const uint16_t count = getU16(ico, 4);
    if (count == 0) throw BuildError(notIcon + "it holds no image");
    if (ICON_HEADER_SIZE + uint64_t(count) * ICON_ENTRY_SIZE > ico.size())
        throw BuildError(notIcon + "its directory is cut short");
    std::vector<ResourceLeaf> leaves;
    // The group: the file's header, then per image its entry's first 12
    // bytes and the image's resource number (14 bytes).
    std::vector<uint8_t> group(ico.begin(), ico.begin() + ICON_HEADER_SIZE);
    group.reserve(ICON_HEADER_SIZE + size_t(count) * GROUP_ENTRY_SIZE);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t entry = ICON_HEADER_SIZE + i * ICON_ENTRY_SIZE;
        const uint32_t size = getU32(ico, entry + 8), at = getU32(ico, entry + 12);
        const std::string which = "image " + std::to_string(i + 1) + " ";
        if (size == 0 || uint64_t(at) + size > ico.size())
            throw BuildError(notIcon + which + "lies outside the file");
        const bool png = size >= sizeof PNG_SIGNATURE && std::memcmp(&ico[at], PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
        const bool bitmap = size >= BITMAPINFOHEADER_SIZE && getU32(ico, at) == BITMAPINFOHEADER_SIZE;
        if (!png && !bitmap) throw BuildError(notIcon + which + "is neither a PNG nor a bitmap");
        leaves.push_back({RT_ICON_TYPE, uint16_t(i + 1), RESOURCE_LANGUAGE,
                          std::vector<uint8_t>(ico.begin() + at, ico.begin() + at + size)});
        group.insert(group.end(), ico.begin() + entry, ico.begin() + entry + 12);
        appendU16(group, uint16_t(i + 1));
    }
    leaves.push_back({RT_GROUP_ICON_TYPE, 1, RESOURCE_LANGUAGE, group});
    return leaves;
}

std::vector<uint8_t> versionInfo(const SfxResources& r) {
    std::vector<uint8_t> fixed;
    appendU32(fixed, FIXED_FILE_INFO_SIGNATURE);
    appendU32(fixed, FIXED_FILE_INFO_VERSION);
    for (int twice = 0; twice < 2; ++twice) { // file version, product version
        appendU32(fixed, uint32_t(r.version[0]) << 16 | r.version[1]);
        appendU32(fixed, uint32_t(r.version[2]) << 16 | r.version[3]);
    }
    appendU32(fixed, 0x3F); // flags mask
    appendU32(fixed, 0);    // flags
    appendU32(fixed, VOS_NT_WINDOWS32);
    appendU32(fixed, VFT_APP);
    appendU32(fixed, 0); // subtype
    appendU32(fixed, 0); // date, high
    appendU32(fixed, 0); // date, low

    std::string versionText;
    if (r.hasVersion)
        for (int i = 0; i < 4; ++i) versionText += (i ? "." : "") + std::to_string(r.version[i]);
    const std::pair<const char*, const std::string*> fields[] = {
        {"CompanyName", &r.company},      {"FileDescription", &r.description}, {"FileVersion", &versionText},
        {"LegalCopyright", &r.copyright}, {"OriginalFilename", &r.originalFilename},
        {"ProductName", &r.product},      {"ProductVersion", &versionText},
    };
    const char* options[] = {"--company", "--description", "--version", "--copyright", "--out", "--product", "--version"};
    std::vector<std::vector<uint8_t>> strings;
    for (size_t i = 0; i < std::size(fields); ++i)
        if (!fields[i].second->empty()) strings.push_back(versionString(fields[i].first, *fields[i].second, options[i]));
    const std::vector<uint8_t> table = versionBlock("040904B0", 1, {}, 0, strings);
    const std::vector<uint8_t> stringInfo = versionBlock("StringFileInfo", 1, {}, 0, {table});
    std::vector<uint8_t> translation;
    appendU16(translation, RESOURCE_LANGUAGE);
    appendU16(translation, CODE_PAGE_UNICODE);
    const std::vector<uint8_t> var = versionBlock("Translation", 0, translation, uint16_t(translation.size()), {});
    const std::vector<uint8_t> varInfo = versionBlock("VarFileInfo", 1, {}, 0, {var});
    return versionBlock("VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), {stringInfo, varInfo});
}

std::vector<uint8_t> writeResourceTree(std::vector<ResourceLeaf> leaves, uint32_t rva) {
    // type -> name -> language -> leaf index; a later leaf replaces an earlier one.
    std::map<uint16_t, std::map<uint16_t, std::map<uint16_t, size_t>>> tree;
    for (size_t i = 0; i < leaves.size(); ++i) tree[leaves[i].type][leaves[i].name][leaves[i].language] = i;

    auto tableSize = [](size_t entries) { return DIRECTORY_HEADER_SIZE + uint32_t(entries) * DIRECTORY_ENTRY_SIZE_BYTES; };
    uint32_t size = tableSize(tree.size()), leafCount = 0;
    for (const auto& [type, names] : tree) {
        size += tableSize(names.size());
        for (const auto& [name, languages] : names) {
            size += tableSize(languages.size());
            leafCount += uint32_t(languages.size());
        }
    }
    const uint32_t dataEntries = size;
    uint32_t dataAt = alignUp(uint64_t(dataEntries) + uint64_t(leafCount) * DATA_ENTRY_SIZE, RESOURCE_DATA_ALIGNMENT);

    std::vector<uint8_t> out(dataAt, 0);
    uint32_t nextTable = 0, nextEntry = dataEntries;
    auto table = [&](size_t entries) {
        const uint32_t at = nextTable;
        putU16(out, at + 14, uint16_t(entries)); // numbered entries; no named ones
        nextTable += tableSize(entries);
        return at;
    };
    // Writes the next entry of a table: its number and what it leads to.
    auto entry = [&](uint32_t& slot, uint32_t key, uint32_t target) {
        putU32(out, slot, key);
        putU32(out, slot + 4, target);
        slot += DIRECTORY_ENTRY_SIZE_BYTES;
    };
    uint32_t rootSlot = table(tree.size()) + DIRECTORY_HEADER_SIZE;
    for (const auto& [type, names] : tree) {
        const uint32_t typeTable = table(names.size());
        entry(rootSlot, type, SUBDIRECTORY | typeTable);
        uint32_t typeSlot = typeTable + DIRECTORY_HEADER_SIZE;
        for (const auto& [name, languages] : names) {
            const uint32_t nameTable = table(languages.size());
            entry(typeSlot, name, SUBDIRECTORY | nameTable);
            uint32_t nameSlot = nameTable + DIRECTORY_HEADER_SIZE;
            for (const auto& [language, index] : languages) {
                const std::vector<uint8_t>& data = leaves[index].data;
                entry(nameSlot, language, nextEntry);
                putU32(out, nextEntry, rva + uint32_t(out.size()));
                putU32(out, nextEntry + 4, uint32_t(data.size()));
                nextEntry += DATA_ENTRY_SIZE;
                out.insert(out.end(), data.begin(), data.end());
                out.resize(alignUp(out.size(), RESOURCE_DATA_ALIGNMENT), 0);
            }
        }
    }
    return out;
}

std::vector<uint8_t> mergedResources(const std::vector<uint8_t>& stub, const PeImage& image,
                                     const SfxResources& resources, uint32_t rva) {
    std::vector<ResourceLeaf> leaves = readResourceLeaves(stub, image);
    if (!resources.iconPath.empty()) {
        // The options' icon replaces any the stub has.
        leaves.erase(std::remove_if(leaves.begin(), leaves.end(),
                                    [](const ResourceLeaf& l) { return l.type == RT_ICON_TYPE || l.type == RT_GROUP_ICON_TYPE; }),
                     leaves.end());
        for (ResourceLeaf& leaf : iconLeaves(resources.icon, resources.iconPath)) leaves.push_back(std::move(leaf));
    }
    leaves.erase(std::remove_if(leaves.begin(), leaves.end(), [](const ResourceLeaf& l) { return l.type == RT_VERSION_TYPE; }),
                 leaves.end());
    leaves.push_back({RT_VERSION_TYPE, 1, RESOURCE_LANGUAGE, versionInfo(resources)});
    return writeResourceTree(std::move(leaves), rva);
}
