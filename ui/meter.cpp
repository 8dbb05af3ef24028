#include "ui/meter.h"

#include "base/bytes.h"
#include "base/opaque.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_template.h"
#include "ui/main_dialog.h"

// Per window, the 4 extra bytes hold two 16-bit words.
constexpr int METER_RANGE_WORD = 0;
constexpr int METER_POSITION_WORD = 2;
constexpr uint32_t METER_CAPTION_CAPACITY = 100;

bool platformRegisterMeterClass(void* instance) {
    WNDCLASSA meterClass = {};
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = meterWndProc;
    meterClass.cbWndExtra = 4;
    meterClass.hInstance = static_cast<HINSTANCE>(instance);
    meterClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    meterClass.lpszClassName = "Meter";
    return RegisterClassA(&meterClass) != 0;
}

// The 6-point caption font follows the dialog's scale: three quarters of the
// height of the dialog's own 8-point font, which the dialog manager makes for
// the dialog's DPI (and makes anew when a per-monitor aware dialog moves to a
// monitor of another scale). Made at the first paint and kept while the
// dialog's font stays the same: making a font costs more than the paint
// itself. Null while it could not be made.
static HFONT captionFont;
static HFONT captionFontSource;

static HFONT meterFont(HWND window) {
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(GetParent(window), WM_GETFONT, 0, 0));
    if (captionFont && dialogFont == captionFontSource) return captionFont;
    LOGFONTA description;
    int32_t height = 0;
    if (dialogFont && GetObjectA(dialogFont, sizeof description, &description)) height = description.lfHeight * 3 / 4;
    if (height == 0) height = -8; // 6 points at 96 DPI
    if (captionFont) DeleteObject(captionFont);
    captionFont = static_cast<HFONT>(platformCreateFont(height, SHIFTJIS_CHARSET, 0, 0, 0, "MS Sans Serif"));
    captionFontSource = dialogFont;
    return captionFont;
}

static void paintMeter(HWND window) {
    uint32_t range = uint16_t(GetWindowWord(window, METER_RANGE_WORD));
    uint32_t position = uint16_t(GetWindowWord(window, METER_POSITION_WORD));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    char caption[METER_CAPTION_CAPACITY];
    unzippingText(caption, sizeof caption);
    int length = int(textLength(caption));

    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    HFONT font = meterFont(window);
    HGDIOBJ previousFont = font ? SelectObject(context, font) : nullptr;
    SetTextAlign(context, TA_CENTER | TA_TOP);

    RECT client;
    GetClientRect(window, &client);
    int32_t width = client.right;
    int32_t height = client.bottom;
    int32_t split = int32_t(uint32_t(width) * position) / int32_t(range);

    int x = int(uint32_t(width) / 2);
    // The caption's top sits a quarter of the spare height down; without a
    // measurement it sits at the top, and only the part not yet done is drawn.
    int y = 0;
    SIZE letter;
    bool measured = GetTextExtentPoint32A(context, "X", 1, &letter) != FALSE;
    if (measured) {
        // Rounded down, also when the letter is taller than the meter.
        y = (height - letter.cy) >> 2;
    }

    // The part done in the selection's text colour on the selection colour,
    // the rest the other way round; the caption is clipped to each part.
    static_assert(COLOR_HIGHLIGHTTEXT == COLOR_HIGHLIGHT + 1, "the two colours are neighbours");
    RECT part = {0, 0, split, height};
    // One body for both parts: the compiler, knowing the count, would
    // unroll it into twice the code.
    for (int done = opaque(1); done >= 0; --done) {
        SetBkColor(context, GetSysColor(COLOR_HIGHLIGHTTEXT - done));
        SetTextColor(context, GetSysColor(COLOR_HIGHLIGHT + done));
        if (measured || !done)
            ExtTextOutA(context, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, caption, UINT(length), nullptr);
        part.left = split;
        part.right = width;
    }

    if (previousFont) SelectObject(context, previousFont);
    EndPaint(window, &paint);
}

LRESULT CALLBACK meterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The four meter messages: bit 1 picks the word, bit 0 reads it.
    static_assert(METER_GETRANGE == METER_SETRANGE + 1 && METER_SETPOS == METER_SETRANGE + 2 &&
                      METER_GETPOS == METER_SETRANGE + 3 && METER_RANGE_WORD == 0 && METER_POSITION_WORD == 2,
                  "the meter messages name their word");
    uint32_t meterMessage = message - METER_SETRANGE;
    if (meterMessage <= METER_GETPOS - METER_SETRANGE) {
        int word = int(meterMessage & 2);
        if (meterMessage & 1) return LRESULT(uint16_t(GetWindowWord(window, word)));
        SetWindowWord(window, word, WORD(wParam & 0xFFFF));
        repaintNow(window);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        // Not shown yet: nothing to repaint.
        SetWindowWord(window, METER_RANGE_WORD, 100);
        SetWindowWord(window, METER_POSITION_WORD, 50);
        return 0;
    case WM_PAINT:
        paintMeter(window);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
