// The dialogs' own handles: the module instance their templates are made
// for, the font of the double-byte code pages, the shell library's folder
// browser and the main window while it exists. The main dialog sets them up
// when it starts and releases them when it ends; a quiet run makes none. The
// handles are untyped here, and the set-up goes through the platform
// boundary, so that the host tests run it against the test double.
#pragma once

#include "base/types.h"
#include "runtime/settings.h"

struct DialogWindowRecord {
    // The main dialog while it exists, else null: the program's boxes are
    // owned by it. Set when the dialog starts (ui/main_dialog), forgotten by
    // closeDialogWindow.
    void* mainWindow;
    // The meter's timer is running (ui/main_dialog).
    bool meterTimer;
    // Whether the next Unzip asks for the password: the setting when the
    // dialog starts, then whether the entry the last run met last was
    // encrypted (ui/main_dialog).
    bool asksPassword;
    // The rest is written by openDialogWindow only.
    // What start-up built, for the dialogs and the commands they run.
    const SettingsRecord* settings;
    // The folder browser can be offered: a system with the 32-bit shell and
    // all three entries below.
    bool browseAvailable;
    void* instance;
    // The font of the double-byte code pages' dialogs, or null for the
    // template's own.
    void* font;
    void* shellLibrary;
    void* shBrowseForFolder;
    void* shGetMalloc;
    void* shGetPathFromIDList;
};

extern DialogWindowRecord DialogWindow;

// Sets up window's handles and registers the meter's window class for
// instance.
void openDialogWindow(DialogWindowRecord& window, void* instance, const SettingsRecord& settings);
// Releases the shell library and forgets the main window; the font belongs
// to the system until the process ends.
void closeDialogWindow(DialogWindowRecord& window);
