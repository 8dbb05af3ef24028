// The "Meter" window class: a horizontal bar with the caption "Unzipping <name>"
// centred over it, drawn in inverted colours over the filled part.
#pragma once

#include "platform/platform.h"

LRESULT CALLBACK meterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
