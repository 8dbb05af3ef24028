// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, register preset to
// 0xFFFFFFFF by the caller, result complemented by the caller.
#pragma once

#include "base/types.h"

// The byte-at-a-time table; the traditional decryption's key update uses it too.
extern uint32_t crcTable[256];

// Fills crcTable, and the seven further tables with which crcUpdateRegister takes eight
// bytes a step (slice-by-8). That gives the same register as the byte-wise rule
// register = crcTable[(register ^ b) & 0xFF] ^ (register >> 8), about four
// times faster. On x86-64 it also asks the processor whether it multiplies
// without carries, with which runs of 64 bytes or more fold ten times faster
// still.
void buildCrcTable();
// The same step on any register; returns the new register.
uint32_t crcUpdateRegister(uint32_t crc, const uint8_t* bytes, uint32_t n);
