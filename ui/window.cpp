#include "ui/window.h"

#include "platform/dialog_hooks.h"
#include "platform/platform.h"

DialogWindowRecord DialogWindow = {};

// Code pages whose dialogs need the double-byte font.
constexpr uint16_t DOUBLE_BYTE_CODE_PAGES[] = {874, 932, 936, 949, 950};

// The font description's fields that are not 0. The character set is
// SHIFTJIS_CHARSET for all five code pages.
constexpr int32_t DIALOG_FONT_HEIGHT = 14;
constexpr uint8_t DIALOG_FONT_CHARSET = 128;
constexpr uint8_t DIALOG_FONT_CLIP_PRECISION = 0x12; // CLIP_LH_ANGLES | CLIP_STROKE_PRECIS
constexpr uint8_t DIALOG_FONT_QUALITY = 2;           // PROOF_QUALITY
constexpr uint8_t DIALOG_FONT_PITCH_AND_FAMILY = 2;  // VARIABLE_PITCH, FF_DONTCARE
constexpr char DIALOG_FONT_FACE[] = "Helv";

constexpr char SHELL_LIBRARY[] = "Shell32.dll";

static bool isDoubleByteCodePage(uint32_t codePage) {
    for (uint32_t candidate : DOUBLE_BYTE_CODE_PAGES)
        if (codePage == candidate) return true;
    return false;
}

// Kept out of line, like closeDialogWindow: inlined into the session
// driver, each field of the record would be addressed absolutely (an entry of
// the relocation table each); handed the record, the i686 stub has 100 bytes
// of code and 12 relocations less.
__attribute__((noinline)) void openDialogWindow(DialogWindowRecord& window, void* instance,
                                                const SettingsRecord& settings) {
    window.settings = &settings;
    window.instance = instance;
    if (isDoubleByteCodePage(platformAnsiCodePage()))
        window.font = platformCreateFont(DIALOG_FONT_HEIGHT, DIALOG_FONT_CHARSET, DIALOG_FONT_CLIP_PRECISION,
                                         DIALOG_FONT_QUALITY, DIALOG_FONT_PITCH_AND_FAMILY, DIALOG_FONT_FACE);
    // Only a system with the 32-bit shell offers the folder browser.
    if ((platformVersion() & VERSION_MAJOR_MASK) >= VERSION_MAJOR_SHELL) {
        window.shellLibrary = platformLoadSystemLibrary(SHELL_LIBRARY);
        if (window.shellLibrary) {
            window.shBrowseForFolder = platformLibraryEntry(window.shellLibrary, "SHBrowseForFolder");
            window.shGetMalloc = platformLibraryEntry(window.shellLibrary, "SHGetMalloc");
            window.shGetPathFromIDList = platformLibraryEntry(window.shellLibrary, "SHGetPathFromIDList");
        }
    }
    window.browseAvailable = window.shBrowseForFolder && window.shGetMalloc && window.shGetPathFromIDList;
    platformRegisterMeterClass(instance);
}

__attribute__((noinline)) void closeDialogWindow(DialogWindowRecord& window) {
    window.mainWindow = nullptr;
    if (window.shellLibrary) platformFreeLibrary(window.shellLibrary);
    window.shellLibrary = nullptr;
    window.browseAvailable = false;
}
