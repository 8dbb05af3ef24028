// Fixed-width integer types for code shared by the stub and the host build.
// The stub has no C runtime, so this uses the compiler's own headers only.
#pragma once

#include <stddef.h>
#include <stdint.h>
