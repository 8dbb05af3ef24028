// The progress meter: the window class "Meter", control IDC_METER of the main
// dialog, driven by four messages.
#pragma once

#include "platform/platform.h"

constexpr int IDC_METER = 201;

constexpr UINT METER_SETRANGE = 0x400;
constexpr UINT METER_GETRANGE = 0x401;
constexpr UINT METER_SETPOS = 0x402;
constexpr UINT METER_GETPOS = 0x403;

LRESULT CALLBACK meterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
