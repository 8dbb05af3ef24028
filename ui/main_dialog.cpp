// The main dialog: initialisation, the commands, and the meter timer rule.
// During a run this procedure is re-entered only through the busy loop's
// dispatch (timer ticks, painting); the busy loop keeps clicks and keys away
// from the buttons, and the Unzip button is disabled, so a second run cannot
// start inside the first.
#include "ui/main_dialog.h"

#include "base/bytes.h"
#include "base/opaque.h"
#include "extract/extraction_run.h"
#include "extract/paths.h"
#include "format/sfx_config.h"
#include "platform/dialog_hooks.h"
#include "platform/win32/wide_text.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "startup/initial_folder.h"
#include "startup/session_main.h"
#include "ui/archive_manager.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_template.h"
#include "ui/password_prompt.h"
#include "ui/unzip_folder.h"
#include "ui/window.h"

constexpr uint32_t MAIN_TEMPLATE_COPY_SIZE = 1024;
// Longest program name that the introductory sentence names; a longer one is
// "this self-extractor file".
constexpr uint32_t INTRO_NAME_LIMIT = 24;
// Archives whose end record lies at or beyond this offset show the meter at once.
constexpr int32_t LARGE_ARCHIVE_OFFSET = 0x80000;
// Room for the Help text with any name of up to 260 characters.
constexpr uint32_t HELP_TEXT_CAPACITY = 1024;
constexpr uint32_t TITLE_CAPACITY = 300;

static const char* programName() { return lastComponent(Session.sfxPath); }

// The display name of the entry being written, as last announced.
static char CurrentEntry[PATH_CAPACITY];

void unzippingText(char* buffer, uint32_t capacity) {
    const char* name = lastComponent(CurrentEntry);
    const char* format = catalogText(CATALOG_UNZIPPING);
    // The format without its "%s", and room for "..." and the terminator.
    uint32_t fixed = textLength(format) - 2;
    uint32_t length = textLength(name);
    char shortened[PATH_CAPACITY];
    if (fixed + length + 1 > capacity && capacity > fixed + 4) {
        uint32_t keep = capacity - fixed - 4;
        copyText(shortened, "...", sizeof shortened);
        const char* tail = name + (length - keep);
        // A cut UTF-8 character would show as a replacement mark.
        while ((uint8_t(*tail) & 0xC0) == 0x80) ++tail;
        appendText(shortened, tail, sizeof shortened);
        name = shortened;
    }
    FormatArg arg = argText(name);
    formatText(buffer, capacity, format, &arg, 1);
}

void showCurrentEntry(const char* name) {
    copyText(CurrentEntry, name, PATH_CAPACITY);
    HWND dialog = static_cast<HWND>(DialogWindow.mainWindow);
    if (Session.meterShown || !dialog) return;
    char text[MESSAGE_TEXT_CAPACITY];
    unzippingText(text, sizeof text);
    HWND status = GetDlgItem(dialog, IDC_STATUS);
    setWindowText(status, text);
    InvalidateRect(status, nullptr, FALSE);
}

void showHelp() {
    char text[HELP_TEXT_CAPACITY];
    FormatArg arg = argText(programName());
    formatText(text, sizeof text, catalogText(CATALOG_HELP), &arg, 1);
    messageBox(text, MB_OK);
}

// The status line: one call for every place that sets it (through the
// control's handle: one imported function fewer).
__attribute__((noinline)) static void setStatus(HWND dialog, const char* text) {
    SetWindowTextA(GetDlgItem(dialog, IDC_STATUS), text);
}

// Shows or hides one control; returns it, null when the dialog has none
// (showing a null window does nothing).
__attribute__((noinline)) static HWND showControl(HWND dialog, int id, int command) {
    HWND control = GetDlgItem(dialog, id);
    ShowWindow(control, command);
    return control;
}

__attribute__((noinline)) static void enableUnzip(HWND dialog, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

static void showMeterInsteadOfStatus(HWND dialog) {
    showControl(dialog, IDC_STATUS, SW_HIDE);
    Session.meterShown = true;
    InvalidateRect(showControl(dialog, IDC_METER, SW_SHOW), nullptr, FALSE);
}

// What the run of the last Unzip reports: the meter rule reads it while the
// run goes on, the closing text after it.
static Progress RunProgress;

// The code the dialog ends with: that of its last Unzip run, or
// AbortCancelled while there was none (set when the dialog starts: the
// program keeps no initialised writable data).
static int32_t dialogOutcome;

// Hidden: the spare box always, the rest in the temporary mode.
static const uint8_t HIDDEN_CONTROLS[] = {IDC_SPARE_CHECK, IDC_FOLDER_LABEL, IDC_FOLDER, IDC_BROWSE, IDC_OVERWRITE};

static void initMainDialog(HWND dialog, DialogWindowRecord& window) {
    const SettingsRecord& settings = *window.settings;
    useDialogFont(dialog);
    centreOnScreen(dialog);
    if (!window.browseAvailable) DestroyWindow(GetDlgItem(dialog, IDC_BROWSE));
    SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, settings.overwrite ? BST_CHECKED : BST_UNCHECKED, 0);
    showControl(dialog, IDC_METER, SW_HIDE);

    const char* name = programName();
    char text[MESSAGE_TEXT_CAPACITY];
    FormatArg arg = argText(textLength(name) > INTRO_NAME_LIMIT ? catalogText(CATALOG_THIS_FILE) : name);
    formatText(text, sizeof text, catalogText(CATALOG_INTRO_SENTENCE), &arg, 1);
    setWindowText(GetDlgItem(dialog, IDC_INTRO_TEXT), text);

    char title[TITLE_CAPACITY];
    FormatArg titleArgs[] = {argText(TEXT_PRODUCT), argText(name)};
    formatText(title, sizeof title, "%s - %s", titleArgs, 2);
    const char* caption = settings.header.caption;
    if (settings.setupTitle)
        setWindowText(dialog, caption[0] ? caption : catalogText(CATALOG_SETUP));
    else
        setWindowText(dialog, title);

    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, PATH_CHARACTERS, 0);
    // A folder refused here waits for the user, also in automatic mode.
    char folder[PATH_CAPACITY];
    bool settled = settleUnzipFolder(settings, folder);
    setWindowText(GetDlgItem(dialog, IDC_FOLDER), folder);

    window.mainWindow = dialog;
    window.asksPassword = settings.askPassword;
    // The temporary mode's folder is new and nobody's choice: only the
    // progress shows.
    for (uint8_t id : HIDDEN_CONTROLS)
        if (id == IDC_SPARE_CHECK || settings.temporaryFolder) showControl(dialog, id, SW_HIDE);
    setStatus(dialog, "");
    if (settings.autoMode && settled) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
    // Activating the dialog before it is shown lets some dialog managers
    // choose the focus themselves (the default button); the folder field,
    // the first tab stop, is where typing should go.
    SetFocus(GetDlgItem(dialog, IDC_FOLDER));
}

static void unzipCommand(HWND dialog, DialogWindowRecord& window) {
    const SettingsRecord& settings = *window.settings;
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    enableUnzip(dialog, FALSE);

    bool overwrite = SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED;
    char folder[PATH_CAPACITY];
    getControlText(dialog, IDC_FOLDER, folder, PATH_CAPACITY);
    if (refuseUnzipFolder(folder) == 0) {
        setStatus(dialog, "");
        if (window.asksPassword && !askPassword(dialog)) {
            enableUnzip(dialog, TRUE);
            return;
        }
        Session.meterShown = false;
        HWND meter = GetDlgItem(dialog, IDC_METER);
        if (meter) {
            SendMessageA(meter, METER_SETPOS, 0, 0);
            SendMessageA(meter, METER_SETRANGE, 100, 0);
            window.meterTimer = false;
            if (int32_t(SfxConfig.endRecordOffset) < LARGE_ARCHIVE_OFFSET && !settings.spanned)
                window.meterTimer = SetTimer(dialog, METER_TIMER_ID, METER_TIMER_PERIOD, nullptr) != 0;
            if (!window.meterTimer) showMeterInsteadOfStatus(dialog);
        }
        int32_t result = runSessionExtraction(settings, folder, overwrite, RunProgress);
        dialogOutcome = result;
        // A run that stopped at an encrypted entry (a wrong password, say)
        // asks again at the next Unzip.
        window.asksPassword = RunProgress.lastEncrypted;

        if (window.meterTimer) KillTimer(dialog, METER_TIMER_ID);
        window.meterTimer = false;
        platformMeterSetPos(100);
        repaintNow(dialog);
        // Set only where the dialog has a meter (the run shows it after
        // finding the control).
        if (Session.meterShown) {
            showControl(dialog, IDC_METER, SW_HIDE);
            showControl(dialog, IDC_STATUS, SW_SHOW);
        }
        repaintNow(dialog);
        if (result != 0) {
            setStatus(dialog, catalogText(CATALOG_UNZIP_ABORTED));
            EndDialog(dialog, 1);
            return;
        }
        char text[MESSAGE_TEXT_CAPACITY];
        unzippedText(text, RunProgress);
        setStatus(dialog, text);
        // The program to run after unpacking starts once the dialog is gone.
        if (settings.autoMode || settings.runProgram) {
            logLine(text);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        } else {
            messageBox(text, MB_OK);
        }
    }
    enableUnzip(dialog, TRUE);
}

// The meter rule, decided once per run at the first tick that no box hides.
static void meterTimerTick(HWND dialog, WPARAM timer, DialogWindowRecord& window) {
    if (timer != METER_TIMER_ID || GetLastActivePopup(dialog) != dialog) return;
    if (window.meterTimer) KillTimer(dialog, METER_TIMER_ID);
    window.meterTimer = false;
    if (!GetDlgItem(dialog, IDC_METER) || !RunProgress.extracting ||
        RunProgress.bytesDone >= SfxConfig.totalBytes / 3)
        return;
    showMeterInsteadOfStatus(dialog);
}

// The handlers are handed the dialogs' record, its address held in a
// register (base/opaque).
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    DialogWindowRecord& window = *opaque(&DialogWindow);
    switch (message) {
    case WM_INITDIALOG:
        // The focus is set, so the dialog manager is told not to move it.
        initMainDialog(dialog, window);
        return FALSE;
    case WM_SETFONT:
        useDialogFont(GetDlgItem(dialog, IDC_INTRO_TEXT));
        useDialogFont(GetDlgItem(dialog, IDC_STATUS));
        return FALSE;
    case WM_TIMER:
        meterTimerTick(dialog, wParam, window);
        return FALSE;
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            unzipCommand(dialog, window);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_HELP:
            showHelp();
            return TRUE;
        case IDC_ABOUT:
            messageBox(catalogText(CATALOG_ABOUT), MB_OK);
            return TRUE;
        case IDC_RUN_MANAGER:
            if (runArchiveManager(*window.settings)) EndDialog(dialog, 1);
            return TRUE;
        case IDC_BROWSE:
            browseForFolder(dialog, window);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Runs the modal main dialog from a movable copy of the template at catalogue
// index 52; without that copy no dialog is shown and the session shuts down.
int32_t runMainDialog(const SettingsRecord& settings) {
    openDialogWindow(DialogWindow, GetModuleHandleA(nullptr), settings);
    dialogOutcome = AbortCancelled;
    // A dialog made by the wide function has wide controls: the folder field
    // then holds any name the file system can.
    INT_PTR ended = runDialogTemplate(catalogText(CATALOG_MAIN_DIALOG), MAIN_TEMPLATE_COPY_SIZE, nullptr,
                                      mainDialogProc, unicodeTexts());
    closeDialogWindow(DialogWindow);
    // A template the system cannot make a dialog of is damaged stub data:
    // the self-check, when it is off, cannot have seen it.
    if (ended == -1) headerCorrupt();
    // Without its copy no dialog was shown; otherwise the dialog ends with 1
    // whatever its outcome.
    return ended == 0 ? AbortFailed : dialogOutcome;
}
