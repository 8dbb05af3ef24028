// The configuration block's flags as the settings read them: each flag sets
// its own setting and no other.
#include <gtest/gtest.h>

#include <cstring>

#include "format/sfx_config.h"
#include "runtime/settings.h"

namespace {

struct FlagCase {
    uint32_t flag;
    bool SettingsRecord::*setting;
};

const FlagCase FLAG_CASES[] = {
    {SFX_FLAG_OVERWRITE, &SettingsRecord::overwrite},
    {SFX_FLAG_PASSWORD, &SettingsRecord::askPassword},
    {SFX_FLAG_AUTO, &SettingsRecord::autoMode},
    {SFX_FLAG_CAPTION, &SettingsRecord::ownCaption},
    {SFX_FLAG_SETUP_TITLE, &SettingsRecord::setupTitle},
    {SFX_FLAG_INTRO_QUERY, &SettingsRecord::introQuestion},
    {SFX_FLAG_INTRO_OKCANCEL, &SettingsRecord::introOkCancel},
    {SFX_FLAG_CRC_SKIP_HEADERS, &SettingsRecord::crcSkipsHeaders},
    {SFX_FLAG_SPANNED, &SettingsRecord::spanned},
    {SFX_FLAG_SPAN_EXE, &SettingsRecord::spanPieceIsExe},
    {SFX_FLAG_RUN, &SettingsRecord::runProgram},
    {SFX_FLAG_TEMP_FOLDER, &SettingsRecord::temporaryFolder},
};

} // namespace

TEST(Settings, EachFlagDecodesToItsOwnSettingAlone) {
    for (const FlagCase& c : FLAG_CASES) {
        SCOPED_TRACE(c.flag);
        static SettingsRecord settings;
        std::memset(static_cast<void*>(&settings), 0, sizeof settings);
        decodeSettings(settings, c.flag);
        for (const FlagCase& other : FLAG_CASES) EXPECT_EQ(settings.*other.setting, &other == &c) << other.flag;
        // Decoding also clears: every flag set, then this one alone.
        decodeSettings(settings, ~0u);
        decodeSettings(settings, c.flag);
        for (const FlagCase& other : FLAG_CASES) EXPECT_EQ(settings.*other.setting, &other == &c) << other.flag;
        EXPECT_FALSE(settings.quiet) << "the command line's settings are not flags";
    }
}
