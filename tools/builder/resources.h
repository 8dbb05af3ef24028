// The self-extractor's resources: the stub's own (its manifest) merged with
// an icon and a version resource that the builder makes from its options.
// Windows finds them through the resource directory of the optional header,
// wherever they lie; the builder writes the merged tree at the head of the
// payload section, where the loader maps it, and points the directory there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeImage;

// Resource types the builder writes.
constexpr uint16_t RT_ICON_TYPE = 3;
constexpr uint16_t RT_GROUP_ICON_TYPE = 14;
constexpr uint16_t RT_VERSION_TYPE = 16;
// US English, the language of the version resource's texts' table.
constexpr uint16_t RESOURCE_LANGUAGE = 0x0409;

// What the options ask for; empty fields are left out.
struct SfxResources {
    std::string iconPath;       // --icon, empty when none
    std::vector<uint8_t> icon;  // that .ico file as read
    uint16_t version[4] = {};   // --version A.B.C.D
    bool hasVersion = false;
    std::string product, company, description, copyright; // UTF-8
    std::string originalFilename; // the output's file name
    bool any() const {
        return !iconPath.empty() || hasVersion || !product.empty() || !company.empty() || !description.empty() ||
               !copyright.empty();
    }
};

// One leaf of a resource tree: type, numeric name, language and data.
struct ResourceLeaf {
    uint16_t type;
    uint16_t name;
    uint16_t language;
    std::vector<uint8_t> data;
};

// Parses --version: one to four numbers from 0 to 65535, separated by dots
// (missing ones are 0). Throws BuildError otherwise.
void parseVersion(const std::string& text, uint16_t version[4]);

// The leaves of the stub's resource tree (none when it has none). Throws
// BuildError for a tree the builder cannot carry over.
std::vector<ResourceLeaf> readResourceLeaves(const std::vector<uint8_t>& file, const PeImage& image);

// RT_ICON leaves (names 1..n) and the RT_GROUP_ICON leaf (name 1) of an .ico
// file. Throws BuildError for a file that is not an icon.
std::vector<ResourceLeaf> iconLeaves(const std::vector<uint8_t>& ico, const std::string& path);

// The VS_VERSIONINFO resource of the options.
std::vector<uint8_t> versionInfo(const SfxResources& resources);

// A resource tree holding the leaves (later leaves replace earlier ones of
// the same type, name and language) for the address rva, where it will lie.
std::vector<uint8_t> writeResourceTree(std::vector<ResourceLeaf> leaves, uint32_t rva);

// The whole tree the self-extractor gets: the stub's leaves with the icon
// and version leaves of the options.
std::vector<uint8_t> mergedResources(const std::vector<uint8_t>& stub, const PeImage& image,
                                     const SfxResources& resources, uint32_t rva);
