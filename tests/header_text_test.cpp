// The header text: the five strings between the stub and the archive.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "container/header_text.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/container_fixtures.h"
#include "tests/test_support.h"

namespace {

using HeaderTextTest = ContainerTest;

constexpr uint32_t HEADER_OFFSET = 300;

std::vector<uint8_t> block(const std::vector<std::string>& strings) {
    std::vector<uint8_t> bytes;
    for (const std::string& s : strings) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    return bytes;
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> text;
    uint32_t flags;
    // Taken strings; nullopt: the block is refused as a damaged header.
    // folder, banner, intro, caption, info; and, with SFX_FLAG_RUN, the program and its arguments
    std::optional<std::vector<std::string>> expected;
};

const std::string BANNER(57, 'b');

TEST_F(HeaderTextTest, DistributesTheStringsOrRefusesABlockThatDoesNotFit) {
    std::vector<uint8_t> unterminated = block({"folder", "banner", "intro", "caption"});
    unterminated.push_back('i');
    std::vector<uint8_t> padded = block({"C:\\Out", BANNER, "", "", "-info"});
    padded.resize(HEADER_TEXT_CAPACITY, 0);
    std::vector<uint8_t> tooLong = padded;
    tooLong.push_back(0);

    const HeaderCase cases[] = {
        {"typical", block({"", BANNER, "", "", "-win32 -le -overwrite"}), 0,
         std::vector<std::string>{"", BANNER, "", "", "-win32 -le -overwrite"}},
        {"all five, caption taken", block({"C:\\Out", "b", "Hello\nthere", "My caption", "info"}),
         SFX_FLAG_CAPTION,
         std::vector<std::string>{"C:\\Out", "b", "Hello\nthere", "My caption", "info"}},
        {"a caption without SFX_FLAG_CAPTION is ignored", block({"", "", "", "My caption", ""}), 0,
         std::vector<std::string>{"", "", "", "", ""}},
        {"caption only", block({"", "", "", "Only a caption", ""}), SFX_FLAG_CAPTION,
         std::vector<std::string>{"", "", "", "Only a caption", ""}},
        {"bytes after the fifth string are not read", padded, 0,
         std::vector<std::string>{"C:\\Out", BANNER, "", "", "-info"}},
        {"each string at its longest",
         block({std::string(260, 'f'), std::string(103, 'b'), std::string(513, 'i'),
                std::string(64, 'c'), std::string(250, 'n')}),
         SFX_FLAG_CAPTION,
         std::vector<std::string>{std::string(260, 'f'), std::string(103, 'b'),
                                  std::string(513, 'i'), std::string(64, 'c'),
                                  std::string(250, 'n')}},
        {"information text at its longest", block({"", "", "", "", std::string(511, 'n')}), 0,
         std::vector<std::string>{"", "", "", "", std::string(511, 'n')}},
        {"an over-long caption that is not taken", block({"", "", "", std::string(65, 'c'), "x"}),
         0, std::vector<std::string>{"", "", "", "", "x"}},
        {"a folder of 261 characters", block({std::string(261, 'f'), "", "", "", ""}), 0,
         std::nullopt},
        {"a banner of 104 characters", block({"", std::string(104, 'b'), "", "", ""}), 0,
         std::nullopt},
        {"an intro of 514 characters", block({"", "", std::string(514, 'i'), "", ""}), 0,
         std::nullopt},
        {"a taken caption of 65 characters", block({"", "", "", std::string(65, 'c'), ""}),
         SFX_FLAG_CAPTION, std::nullopt},
        {"an information text of 512 characters", block({"", "", "", "", std::string(512, 'n')}), 0,
         std::nullopt},
        {"the fifth string unterminated", unterminated, 0, std::nullopt},
        {"four strings", block({"a", "b", "c", "d"}), 0, std::nullopt},
        {"an empty block", {}, 0, std::nullopt},
        {"a block over its room", tooLong, 0, std::nullopt},
        {"the program to run and its arguments", block({"", "", "", "", "", "bin\\go.exe", "/S \"x y\""}),
         SFX_FLAG_RUN, std::vector<std::string>{"", "", "", "", "", "bin\\go.exe", "/S \"x y\""}},
        {"strings beyond the fifth are read only with SFX_FLAG_RUN", block({"", "", "", "", "", "go.exe", ""}), 0,
         std::vector<std::string>{"", "", "", "", "", "", ""}},
        {"the program without its arguments", block({"", "", "", "", "", "go.exe"}), SFX_FLAG_RUN, std::nullopt},
        {"a program name of 201 bytes", block({"", "", "", "", "", std::string(201, 'p'), ""}), SFX_FLAG_RUN,
         std::nullopt},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        std::vector<uint8_t> file(HEADER_OFFSET, 'x');
        file.insert(file.end(), c.text.begin(), c.text.end());
        file.insert(file.end(), {'P', 'K', 3, 4, 'a', 'r', 'c'});
        SfxConfig.headerTextOffset = HEADER_OFFSET;
        SfxConfig.archiveOffset = HEADER_OFFSET + uint32_t(c.text.size());
        SfxConfig.flags = c.flags;
        decodeSettings(Settings, SfxConfig.flags);
        openAsArchiveFile(folder.write("sfx.exe", file));

        int32_t code = runGuarded([] { readHeaderText(Settings, Settings.header); });
        if (c.expected) {
            const std::vector<std::string>& e = *c.expected;
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(hostPlatform.boxes.empty());
            EXPECT_EQ(std::string(Settings.header.folder), e[0]);
            EXPECT_EQ(std::string(Settings.header.banner), e[1]);
            EXPECT_EQ(std::string(Settings.header.introMessage), e[2]);
            EXPECT_EQ(std::string(Settings.header.caption), e[3]);
            EXPECT_EQ(std::string(Settings.header.infoText), e[4]);
            if (e.size() > 5) {
                EXPECT_EQ(std::string(Settings.header.runProgramName), e[5]);
                EXPECT_EQ(std::string(Settings.header.runArguments), e[6]);
            }
        } else {
            expectHeaderCorrupt(code);
            // A refused block leaves every destination as it was.
            EXPECT_EQ(Settings.header.folder[0], 0);
            EXPECT_EQ(Settings.header.banner[0], 0);
            EXPECT_EQ(Settings.header.introMessage[0], 0);
        }
        closeArchiveFile();
    }
}

TEST_F(HeaderTextTest, OffsetZeroReadsNothingAndLeavesEveryDestinationEmpty) {
    SfxConfig.headerTextOffset = 0;
    SfxConfig.archiveOffset = 1000;
    SfxConfig.flags = SFX_FLAG_CAPTION;
    decodeSettings(Settings, SfxConfig.flags);
    // No file is open: any read would fail.
    EXPECT_EQ(runGuarded([] { readHeaderText(Settings, Settings.header); }), 0);
    EXPECT_TRUE(hostPlatform.boxes.empty());
    EXPECT_EQ(Settings.header.folder[0], 0);
    EXPECT_EQ(Settings.header.banner[0], 0);
    EXPECT_EQ(Settings.header.caption[0], 0);
    EXPECT_EQ(Settings.header.infoText[0], 0);
    EXPECT_EQ(Settings.header.introMessage[0], 0);
}

struct PlacementCase {
    const char* name;
    uint32_t headerTextOffset;
    uint32_t archiveOffset;
};

TEST_F(HeaderTextTest, ABlockThatCannotBeReadWhereTheConfigurationSaysIsRefused) {
    std::vector<uint8_t> file(HEADER_OFFSET, 'x');
    std::vector<uint8_t> text = block({"", "b", "", "", "i"});
    file.insert(file.end(), text.begin(), text.end());
    const uint32_t end = HEADER_OFFSET + uint32_t(text.size());
    const PlacementCase cases[] = {
        {"the archive before the header text", HEADER_OFFSET, HEADER_OFFSET - 1},
        {"the block runs past the end of the file", HEADER_OFFSET, end + 1},
        {"an offset past the end of the file", end + 10, end + 20},
        {"an offset beyond the seek range", 0x80000000u, 0x80000010u},
    };
    std::string path = folder.write("sfx.exe", file);
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        SfxConfig.headerTextOffset = c.headerTextOffset;
        SfxConfig.archiveOffset = c.archiveOffset;
        openAsArchiveFile(path);
        expectHeaderCorrupt(runGuarded([] { readHeaderText(Settings, Settings.header); }));
        closeArchiveFile();
    }
}

} // namespace
