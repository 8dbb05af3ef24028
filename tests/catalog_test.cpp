// The packed catalogue and the dialog templates, read back through zlib (an
// inflater other than the program's): the texts as catalogue/messages.txt
// writes them, and templates that parse as the dialogs the program shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "container/resource_block.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "tests/container_fixtures.h"
#include "tests/zlib_reference.h"

namespace {

// messages.txt read by a parser of the test's own: index, space, a text in
// double quotes with \n, \" and \\ escapes.
std::map<uint32_t, std::string> readMessagesFile() {
    std::ifstream in(TOLVAR_SOURCE_DIR "/runtime/catalog/messages.txt");
    std::map<uint32_t, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find(' ');
        std::string text;
        for (size_t i = space + 2; i + 1 < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
                text += line[i] == 'n' ? '\n' : line[i];
            } else {
                text += line[i];
            }
        }
        texts[uint32_t(std::stoul(line.substr(0, space)))] = text;
    }
    return texts;
}

class CatalogTest : public ContainerTest {
  protected:
    void SetUp() override {
        ContainerTest::SetUp();
        loadCatalogWithZlib();
    }
};

TEST_F(CatalogTest, EveryTextIsTheOneOfTheMessagesFile) {
    std::map<uint32_t, std::string> texts = readMessagesFile();
    ASSERT_EQ(texts.size(), 52u);
    for (uint32_t i = 0; i < 52; ++i)
        EXPECT_EQ(std::string(catalogText(i)), texts[i]) << "text " << i;
}

TEST_F(CatalogTest, TextsThatAreEasyToGetWrong) {
    struct Expected {
        uint32_t index;
        const char* text;
    };
    const Expected cases[] = {
        {CATALOG_DAMAGED,
         "Zip file is damaged, truncated, or has been changed since it was created.   If you "
         "downloaded this file, try downloading again."},
        {CATALOG_BAD_CRC, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: "
                          "file transfer error."},
        {CATALOG_CANNOT_CREATE_FOLDER, "Could not create \"%s\" - unzip operation cancelled."},
        {CATALOG_NOAUTO, "NOAUTO"},
        {CATALOG_AUTO, "AUTO"},
        {CATALOG_INCOMPLETE,
         "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {CATALOG_THIS_FILE, "this self-extractor file"},
    };
    for (const Expected& c : cases)
        EXPECT_STREQ(catalogText(c.index), c.text) << "text " << c.index;
    EXPECT_EQ(std::string(catalogText(CATALOG_MANAGER_NOT_FOUND))
                  .rfind("Tolvar not found on your system.\n\n", 0),
              0u);
    EXPECT_EQ(std::string(catalogText(CATALOG_ABOUT))
                  .rfind("This self-extracting Zip file was created by\n", 0),
              0u);
    // Unused slots keep the indices of the others; text 14 is empty.
    EXPECT_STREQ(catalogText(14), "");
    EXPECT_STREQ(catalogText(CATALOG_CANNOT_START), "Could not start %s.");
}

// ---- DLGTEMPLATE, read back ----------------------------------------------

struct Control {
    uint16_t id;
    std::string cls; // "#0080" for an atom
    uint32_t style;
    int16_t x, y, w, h;
    std::string text;
    bool operator==(const Control& o) const {
        return id == o.id && cls == o.cls && style == o.style && x == o.x && y == o.y && w == o.w &&
               h == o.h && text == o.text;
    }
};

std::ostream& operator<<(std::ostream& out, const Control& c) {
    return out << c.id << " " << c.cls << " " << std::hex << c.style << std::dec << " " << c.x
               << "," << c.y << "," << c.w << "," << c.h << " \"" << c.text << "\"";
}

struct Dialog {
    uint32_t style, extendedStyle;
    int16_t x, y, w, h;
    std::string title;
    uint16_t points;
    std::string font;
    std::vector<Control> controls;
    size_t size; // bytes up to the end of the last item
};

struct Reader {
    const uint8_t* base;
    size_t at = 0;
    uint16_t u16() {
        at += 2;
        return readU16(base + at - 2);
    }
    uint32_t u32() {
        at += 4;
        return readU32(base + at - 4);
    }
    // A UTF-16 string of ASCII characters, or an 0xFFFF ordinal as "#hhhh".
    std::string stringOrOrdinal() {
        uint16_t first = u16();
        if (first == 0xFFFF) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "#%04X", u16());
            return buffer;
        }
        std::string s;
        for (uint16_t c = first; c != 0; c = u16())
            s += char(c);
        return s;
    }
};

Dialog parseTemplate(const uint8_t* bytes) {
    Reader r{bytes};
    Dialog d;
    d.style = r.u32();
    d.extendedStyle = r.u32();
    uint16_t count = r.u16();
    d.x = int16_t(r.u16()), d.y = int16_t(r.u16()), d.w = int16_t(r.u16()), d.h = int16_t(r.u16());
    EXPECT_EQ(r.stringOrOrdinal(), "") << "menu";
    EXPECT_EQ(r.stringOrOrdinal(), "") << "class";
    d.title = r.stringOrOrdinal();
    d.points = r.u16();
    d.font = r.stringOrOrdinal();
    for (uint16_t i = 0; i < count; ++i) {
        r.at = (r.at + 3) & ~size_t(3);
        Control c;
        c.style = r.u32();
        EXPECT_EQ(r.u32(), 0u) << "extended style";
        c.x = int16_t(r.u16()), c.y = int16_t(r.u16()), c.w = int16_t(r.u16()),
        c.h = int16_t(r.u16());
        c.id = r.u16();
        c.cls = r.stringOrOrdinal();
        c.text = r.stringOrOrdinal();
        EXPECT_EQ(r.u16(), 0u) << "creation data";
        d.controls.push_back(c);
    }
    d.size = r.at;
    return d;
}

const char* const BUTTON = "#0080";
const char* const EDIT = "#0081";
const char* const STATIC = "#0082";

TEST_F(CatalogTest, IndexFiftyTwoIsTheMainDialogTemplate) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(catalogText(CATALOG_MAIN_DIALOG));
    EXPECT_EQ(readU32(bytes), 0x90C800C4u);
    Dialog d = parseTemplate(bytes);
    EXPECT_EQ(d.extendedStyle, 0u);
    EXPECT_EQ(d.x, 94);
    EXPECT_EQ(d.y, 23);
    EXPECT_EQ(d.w, 230);
    EXPECT_EQ(d.h, 114);
    EXPECT_EQ(d.title, "");
    EXPECT_EQ(d.points, 8);
    EXPECT_EQ(d.font, "MS Sans Serif");
    const std::vector<Control> expected = {
        {101, STATIC, 0x50020080, 6, 6, 162, 24, ""},
        {105, STATIC, 0x50020000, 6, 32, 74, 8, "Unzip to &folder: "},
        {106, EDIT, 0x50810080, 6, 40, 108, 12, ""},
        {115, BUTTON, 0x50010000, 118, 39, 50, 14, "&Browse..."},
        {102, BUTTON, 0x50010003, 6, 56, 161, 10, "&Overwrite files without prompting"},
        {111, BUTTON, 0x50010003, 6, 70, 166, 10, ""},
        {1, BUTTON, 0x50010001, 174, 6, 50, 14, "&Unzip"},
        {113, BUTTON, 0x50010000, 174, 24, 50, 14, "Run &Tolvar"},
        {2, BUTTON, 0x50010000, 174, 42, 50, 14, "&Close"},
        {112, BUTTON, 0x50010000, 174, 60, 50, 14, "&About"},
        {104, BUTTON, 0x50010000, 174, 78, 50, 14, "&Help"},
        {103, STATIC, 0x50020080, 17, 82, 153, 8, ""},
        {109, STATIC, 0x50020081, 0, 101, 230, 8, ""},
        {201, "meter", 0x50800000, 6, 98, 218, 12, ""},
    };
    ASSERT_EQ(d.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(d.controls[i], expected[i]) << "item " << i;
    // The template, then the 8 zero bytes that end the block.
    size_t templateEnd = RESOURCE_OFFSETS[CATALOG_MAIN_DIALOG] + d.size;
    EXPECT_EQ(templateEnd + 8, RESOURCE_INFLATED_SIZE);
    EXPECT_LE(RESOURCE_INFLATED_SIZE, RESOURCE_GUARD_OFFSET);
    // The main dialog runs from a fixed 1024-byte copy of the template, which
    // must not read beyond the session's block.
    EXPECT_LE(RESOURCE_OFFSETS[CATALOG_MAIN_DIALOG] + 1024u, RESOURCE_BLOCK_SIZE);
}

TEST_F(CatalogTest, ThePasswordTemplateIsAStreamOfItsOwn) {
    std::vector<uint8_t> bytes =
        zlibInflate(PASSWORD_TEMPLATE_PACKED, PASSWORD_TEMPLATE_PACKED_SIZE);
    ASSERT_EQ(bytes.size(), PASSWORD_TEMPLATE_SIZE);
    EXPECT_LE(bytes.size(), PASSWORD_TEMPLATE_BUFFER_SIZE);
    Dialog d = parseTemplate(bytes.data());
    EXPECT_EQ(d.size, bytes.size());
    EXPECT_EQ(d.style, 0x90C800C4u);
    EXPECT_EQ(d.title, "Tolvar Self-Extractor - Password");
    EXPECT_EQ(d.x, 71);
    EXPECT_EQ(d.y, 71);
    EXPECT_EQ(d.w, 186);
    EXPECT_EQ(d.h, 76);
    EXPECT_EQ(d.points, 8);
    EXPECT_EQ(d.font, "MS Sans Serif");
    const std::vector<Control> expected = {
        {401, STATIC, 0x50020000, 6, 6, 174, 24,
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
        {402, EDIT, 0x508100A0, 6, 38, 174, 12, ""},
        {1, BUTTON, 0x50010001, 35, 56, 50, 14, "OK"},
        {2, BUTTON, 0x50010000, 101, 56, 50, 14, "Cancel"},
    };
    ASSERT_EQ(d.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(d.controls[i], expected[i]) << "item " << i;
}

TEST(PackedStreams, HoldNoWholeZipSignature) {
    const std::string signatures[] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x07\x08",
                                      "PK00"};
    const std::string streams[] = {
        std::string(reinterpret_cast<const char*>(RESOURCE_PACKED), RESOURCE_PACKED_SIZE),
        std::string(reinterpret_cast<const char*>(PASSWORD_TEMPLATE_PACKED),
                    PASSWORD_TEMPLATE_PACKED_SIZE),
    };
    for (const std::string& stream : streams)
        for (const std::string& signature : signatures)
            EXPECT_EQ(stream.find(signature), std::string::npos);
}

} // namespace
