// Control identifiers of the two dialogs and the meter's messages. The
// templates in runtime/catalog use the same numbers.
#pragma once

#include "base/types.h"

// Main dialog. The system headers name a cursor IDC_HELP; this program uses
// no such cursor, and the name means the Help button here.
#ifdef IDC_HELP
#undef IDC_HELP
#endif
constexpr int32_t IDC_INTRO_TEXT = 101;
constexpr int32_t IDC_OVERWRITE = 102;
constexpr int32_t IDC_EMPTY_LABEL = 103;
constexpr int32_t IDC_HELP = 104;
constexpr int32_t IDC_FOLDER_LABEL = 105;
constexpr int32_t IDC_FOLDER = 106;
constexpr int32_t IDC_STATUS = 109;
constexpr int32_t IDC_SPARE_CHECK = 111;
constexpr int32_t IDC_ABOUT = 112;
constexpr int32_t IDC_RUN_MANAGER = 113;
constexpr int32_t IDC_BROWSE = 115;
constexpr int32_t IDC_METER = 201;

// Password prompt.
constexpr int32_t IDC_PASSWORD_TEXT = 401;
constexpr int32_t IDC_PASSWORD = 402;

// Messages of the "Meter" window class.
constexpr uint32_t METER_SETRANGE = 0x400;
constexpr uint32_t METER_GETRANGE = 0x401;
constexpr uint32_t METER_SETPOS = 0x402;
constexpr uint32_t METER_GETPOS = 0x403;

// The meter timer of the main dialog: the meter rule is decided at its first tick.
constexpr uint32_t METER_TIMER_ID = 69;
constexpr uint32_t METER_TIMER_PERIOD = 500;
