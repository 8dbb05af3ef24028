// The Browse command: the system's folder browser fills the Unzip-to field.
#pragma once

#include "platform/platform.h"

void browseForFolder(HWND dialog);
