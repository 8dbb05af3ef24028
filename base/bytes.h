// Byte and text routines shared by every subsystem. The stub links no C runtime,
// so these are the program's own; little-endian field access is spelled out so
// that on-disk records read the same on every target.
#pragma once

#include "base/types.h"

void copyBytes(void* target, const void* source, uint32_t count);
void fillBytes(void* target, uint8_t value, uint32_t count);
// True when the two ranges hold the same bytes.
bool sameBytes(const void* a, const void* b, uint32_t count);

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// NUL-terminated 8-bit texts.
uint32_t textLength(const char* text);
// Copies at most capacity - 1 bytes and always terminates; returns false when cut.
bool copyText(char* target, const char* source, uint32_t capacity);
// Appends within capacity (the whole buffer size); returns false when cut.
bool appendText(char* target, const char* source, uint32_t capacity);
bool isSeparator(char c);

// Formats like the platform's wsprintf for the three conversions the catalogue
// uses (%s, %d, %08lx; also %u, %x and %%), but never writes past capacity and
// always terminates. Arguments are passed as an array so that the formatter
// needs no variadic runtime support.
struct FormatArg {
    const char* text;
    int32_t number;
};
inline FormatArg argText(const char* text) { return FormatArg{text, 0}; }
inline FormatArg argNumber(int32_t number) { return FormatArg{nullptr, number}; }
inline FormatArg argHex(uint32_t number) { return FormatArg{nullptr, int32_t(number)}; }
void formatText(char* target, uint32_t capacity, const char* format, const FormatArg* args,
                uint32_t argCount);
