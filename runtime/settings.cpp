#include "runtime/settings.h"

#include "format/sfx_config.h"

SettingsRecord Settings = {};

// Each setting that a flag of the configuration block decodes to: the
// flag's bit, and the place of the setting (a bool) in the record.
struct FlagSetting {
    uint8_t bit;
    uint8_t field;
};

constexpr uint8_t bitOf(uint32_t flag) {
    uint8_t bit = 0;
    while (flag >>= 1) ++bit;
    return bit;
}

static const FlagSetting FLAG_SETTINGS[] = {
    {bitOf(SFX_FLAG_OVERWRITE), offsetof(SettingsRecord, overwrite)},
    {bitOf(SFX_FLAG_PASSWORD), offsetof(SettingsRecord, askPassword)},
    {bitOf(SFX_FLAG_AUTO), offsetof(SettingsRecord, autoMode)},
    {bitOf(SFX_FLAG_CAPTION), offsetof(SettingsRecord, ownCaption)},
    {bitOf(SFX_FLAG_SETUP_TITLE), offsetof(SettingsRecord, setupTitle)},
    {bitOf(SFX_FLAG_INTRO_QUERY), offsetof(SettingsRecord, introQuestion)},
    {bitOf(SFX_FLAG_INTRO_OKCANCEL), offsetof(SettingsRecord, introOkCancel)},
    {bitOf(SFX_FLAG_CRC_SKIP_HEADERS), offsetof(SettingsRecord, crcSkipsHeaders)},
    {bitOf(SFX_FLAG_SPANNED), offsetof(SettingsRecord, spanned)},
    {bitOf(SFX_FLAG_SPAN_EXE), offsetof(SettingsRecord, spanPieceIsExe)},
    {bitOf(SFX_FLAG_RUN), offsetof(SettingsRecord, runProgram)},
    {bitOf(SFX_FLAG_TEMP_FOLDER), offsetof(SettingsRecord, temporaryFolder)},
};

void decodeSettings(SettingsRecord& settings, uint32_t flags) {
    for (const FlagSetting& setting : FLAG_SETTINGS)
        settingAt(settings, setting.field) = (flags >> setting.bit) & 1;
}
