#include "runtime/settings.h"

#include "format/sfx_config.h"

SettingsRecord Settings = {};

void decodeSettings() {
    uint32_t flags = SfxConfig.flags;
    Settings.overwrite = (flags & SFX_FLAG_OVERWRITE) != 0;
    Settings.askPassword = (flags & SFX_FLAG_PASSWORD) != 0;
    Settings.autoMode = (flags & SFX_FLAG_AUTO) != 0;
    Settings.ownCaption = (flags & SFX_FLAG_CAPTION) != 0;
    Settings.setupTitle = (flags & SFX_FLAG_SETUP_TITLE) != 0;
    Settings.introQuestion = (flags & SFX_FLAG_INTRO_QUERY) != 0;
    Settings.introOkCancel = (flags & SFX_FLAG_INTRO_OKCANCEL) != 0;
    Settings.crcSkipsHeaders = (flags & SFX_FLAG_CRC_SKIP_HEADERS) != 0;
    Settings.spanned = (flags & SFX_FLAG_SPANNED) != 0;
    Settings.spanPieceIsExe = (flags & SFX_FLAG_SPAN_EXE) != 0;
    Settings.runProgram = (flags & SFX_FLAG_RUN) != 0;
    Settings.temporaryFolder = (flags & SFX_FLAG_TEMP_FOLDER) != 0;
}
