// The dialogs' own handles, set up when the main dialog starts and released
// when it ends (ui/window), against the host double: the double-byte font
// by code page, the folder browser by system version and shell library, the
// meter's class, and what the end of the dialog gives back.
#include <gtest/gtest.h>

#include "platform/host/host_platform.h"
#include "tests/session_reset.h"
#include "runtime/settings.h"
#include "ui/window.h"

namespace {

class DialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override { resetSession(); }
    void TearDown() override { resetSession(); }
};

} // namespace

TEST_F(DialogWindowTest, DoubleByteCodePagesGetTheHelvFont) {
    for (uint32_t codePage : {874u, 932u, 936u, 949u, 950u, 1252u, 437u}) {
        resetSession();
        hostPlatform.codePage = codePage;
        openDialogWindow(DialogWindow, &hostPlatform, Settings);
        bool doubleByte = codePage != 1252 && codePage != 437;
        EXPECT_EQ(DialogWindow.font != nullptr, doubleByte) << codePage;
        ASSERT_EQ(hostPlatform.fontsCreated.size(), doubleByte ? 1u : 0u) << codePage;
        if (!doubleByte) continue;
        const HostFont& font = hostPlatform.fontsCreated[0];
        EXPECT_EQ(font.height, 14);
        EXPECT_EQ(font.charSet, 128);
        EXPECT_EQ(font.clipPrecision, 0x12);
        EXPECT_EQ(font.quality, 2);
        EXPECT_EQ(font.pitchAndFamily, 2);
        EXPECT_EQ(font.faceName, "Helv");
    }
}

TEST_F(DialogWindowTest, VersionAndShellLibraryDecideTheBrowseButton) {
    struct Case {
        const char* name;
        uint32_t version;
        std::vector<std::string> entries; // of Shell32.dll; none: no library
        bool browse;
    } cases[] = {
        {"windows_7", 0x1DB10106, {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"}, true},
        {"nt_4", 0x05650004, {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"}, true},
        {"windows_95", 0xC0000004, {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"}, true},
        {"nt_3_51_runs_without_browse", 0x04213303, {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"},
         false},
        {"an_entry_missing", 0x1DB10106, {"SHBrowseForFolder", "SHGetMalloc"}, false},
        {"no_shell_library", 0x1DB10106, {}, false},
    };
    for (const Case& c : cases) {
        resetSession();
        hostPlatform.version = c.version;
        hostPlatform.systemLibraries.clear();
        if (!c.entries.empty()) hostPlatform.systemLibraries = {{"Shell32.dll", c.entries}};
        openDialogWindow(DialogWindow, &hostPlatform, Settings);
        EXPECT_EQ(DialogWindow.browseAvailable, c.browse) << c.name;
        closeDialogWindow(DialogWindow);
        EXPECT_FALSE(DialogWindow.browseAvailable) << c.name;
        // A library that was loaded is given back when the dialog ends.
        EXPECT_EQ(hostPlatform.librariesFreed, hostPlatform.librariesLoaded.size()) << c.name;
        EXPECT_EQ(DialogWindow.shellLibrary, nullptr) << c.name;
    }
}

TEST_F(DialogWindowTest, OpenRegistersTheMeterAndCloseForgetsTheMainWindow) {
    openDialogWindow(DialogWindow, &hostPlatform, Settings);
    EXPECT_EQ(DialogWindow.instance, &hostPlatform);
    EXPECT_EQ(DialogWindow.settings, &Settings);
    EXPECT_EQ(hostPlatform.meterClassRegistrations, 1u);
    EXPECT_EQ(hostPlatform.librariesLoaded, std::vector<std::string>{"Shell32.dll"});
    // Boxes shown after the dialog has ended (the program run after
    // unpacking cannot start, say) must not name the destroyed window.
    int dialog = 0;
    DialogWindow.mainWindow = &dialog;
    closeDialogWindow(DialogWindow);
    EXPECT_EQ(DialogWindow.mainWindow, nullptr);
    EXPECT_EQ(hostPlatform.librariesFreed, 1u);
}
