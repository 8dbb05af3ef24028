// Shared helpers of the host tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Resets every record and the platform double (resetSession) and builds the
// CRC table, as start-up does before anything is read.
void prepareHostSession();

// Runs body under an armed abort frame, as the program's two resumption
// points do; returns 0 when body returned, else the abort code raised.
int32_t runUnderAbortFrame(void (*body)(void* context), void* context);

template <typename F> int32_t runGuarded(F&& f) {
    return runUnderAbortFrame([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

std::vector<uint8_t> readHostFile(const std::string& path);

// Raw Deflate streams (no zlib or gzip wrapper) made and read by zlib, the
// reference the tests compare with.
std::vector<uint8_t> zlibDeflate(const std::vector<uint8_t>& data, int level = 9, int strategy = 0);
// Inflates a whole raw stream; ok (optional) tells whether zlib reached its end.
std::vector<uint8_t> zlibInflate(const std::vector<uint8_t>& packed, bool* ok = nullptr);
// The same for a block the program holds; throws when it does not inflate.
std::vector<uint8_t> zlibInflate(const uint8_t* packed, uint32_t length);
