// The window class "Meter". Each window keeps two 16-bit words in its extra
// bytes, the range and the position, and nothing else.
//
// This is the class as start-up registers it and the messages that set and
// read the two words; the bar's painting comes with the main dialog, which is
// the only window that holds a meter.
#include "ui/meter.h"

#include "startup/session.h"

constexpr int METER_RANGE_WORD = 0;
constexpr int METER_POSITION_WORD = 2;
constexpr int METER_EXTRA_BYTES = 4;
constexpr WORD METER_INITIAL_RANGE = 100;
constexpr WORD METER_INITIAL_POSITION = 50;

static void setMeterWord(HWND window, int offset, WPARAM value) {
    SetWindowWord(window, offset, WORD(value));
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

LRESULT CALLBACK meterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SetWindowWord(window, METER_RANGE_WORD, METER_INITIAL_RANGE);
        SetWindowWord(window, METER_POSITION_WORD, METER_INITIAL_POSITION);
        return 0;
    case METER_SETRANGE: setMeterWord(window, METER_RANGE_WORD, wParam); return 0;
    case METER_GETRANGE: return GetWindowWord(window, METER_RANGE_WORD);
    case METER_SETPOS: setMeterWord(window, METER_POSITION_WORD, wParam); return 0;
    case METER_GETPOS: return GetWindowWord(window, METER_POSITION_WORD);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool registerMeterClass(void* instance) {
    WNDCLASSA meterClass;
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = meterWndProc;
    meterClass.cbClsExtra = 0;
    meterClass.cbWndExtra = METER_EXTRA_BYTES;
    meterClass.hInstance = static_cast<HINSTANCE>(instance);
    meterClass.hIcon = nullptr;
    meterClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meterClass.hbrBackground = nullptr;
    meterClass.lpszMenuName = nullptr;
    meterClass.lpszClassName = "Meter";
    return RegisterClassA(&meterClass) != 0;
}
