#include "extract/signatures.h"

// Zero-filled until completeSignatures: initialised data would cost the stub a
// writable section of its own in the file. Each signature's last two bytes
// come from this table and its first two are written by completeSignature, so
// no signature stands whole in the program's bytes.
uint8_t SIG_LOCAL[SIGNATURE_SIZE];
uint8_t SIG_CENTRAL[SIGNATURE_SIZE];
uint8_t SIG_END[SIGNATURE_SIZE];
uint8_t SIG_DATA_DESCRIPTOR[SIGNATURE_SIZE];
uint8_t SIG_SPAN_MARKER[SIGNATURE_SIZE];
uint8_t SIG_ZIP64_LOCATOR[SIGNATURE_SIZE];

namespace {

const uint8_t SIGNATURE_ENDINGS[][2] = {{0x03, 0x04}, {0x01, 0x02}, {0x05, 0x06}, {0x07, 0x08}, {'0', '0'}, {0x06, 0x07}};

// Kept out of line: inlined, the compiler would fold each signature into one
// 4-byte constant stored in the code.
__attribute__((noinline)) void completeSignature(uint8_t* signature, const uint8_t* ending) {
    signature[0] = 'P';
    signature[1] = 'K';
    signature[2] = ending[0];
    signature[3] = ending[1];
}

} // namespace

void completeSignatures() {
    completeSignature(SIG_LOCAL, SIGNATURE_ENDINGS[0]);
    completeSignature(SIG_CENTRAL, SIGNATURE_ENDINGS[1]);
    completeSignature(SIG_END, SIGNATURE_ENDINGS[2]);
    completeSignature(SIG_DATA_DESCRIPTOR, SIGNATURE_ENDINGS[3]);
    completeSignature(SIG_SPAN_MARKER, SIGNATURE_ENDINGS[4]);
    completeSignature(SIG_ZIP64_LOCATOR, SIGNATURE_ENDINGS[5]);
}
