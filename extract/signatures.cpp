#include "extract/signatures.h"

// Zero-filled until completeSignatures: initialised data would cost the stub a
// writable section of its own in the file. Each signature's last two bytes
// come from this table and its first two are written by completeSignature, so
// no signature stands whole in the program's bytes.
uint8_t SIG_LOCAL[ZIP_SIGNATURE_SIZE];
uint8_t SIG_CENTRAL[ZIP_SIGNATURE_SIZE];
uint8_t SIG_END[ZIP_SIGNATURE_SIZE];
uint8_t SIG_DATA_DESCRIPTOR[ZIP_SIGNATURE_SIZE];
uint8_t SIG_SPAN_MARKER[ZIP_SIGNATURE_SIZE];
uint8_t SIG_ZIP64_LOCATOR[ZIP_SIGNATURE_SIZE];

namespace {

// The third and fourth byte of a little-endian signature.
#define SIGNATURE_ENDING(signature) {uint8_t((signature) >> 16), uint8_t((signature) >> 24)}
const uint8_t SIGNATURE_ENDINGS[][2] = {
    SIGNATURE_ENDING(ZIP_SIG_LOCAL),       SIGNATURE_ENDING(ZIP_SIG_CENTRAL),
    SIGNATURE_ENDING(ZIP_SIG_END),         SIGNATURE_ENDING(ZIP_SIG_DESCRIPTOR),
    SIGNATURE_ENDING(ZIP_SIG_SPAN_MARKER), SIGNATURE_ENDING(ZIP_SIG_ZIP64_LOCATOR)};
// Every signature opens with the same two bytes.
constexpr uint32_t SIGNATURE_OPENING = ZIP_SIG_LOCAL & 0xFFFF;
static_assert((ZIP_SIG_CENTRAL & 0xFFFF) == SIGNATURE_OPENING && (ZIP_SIG_END & 0xFFFF) == SIGNATURE_OPENING &&
                  (ZIP_SIG_DESCRIPTOR & 0xFFFF) == SIGNATURE_OPENING &&
                  (ZIP_SIG_SPAN_MARKER & 0xFFFF) == SIGNATURE_OPENING &&
                  (ZIP_SIG_ZIP64_LOCATOR & 0xFFFF) == SIGNATURE_OPENING,
              "every signature opens with PK");

// Kept out of line: inlined, the compiler would fold each signature into one
// 4-byte constant stored in the code.
__attribute__((noinline)) void completeSignature(uint8_t* signature, const uint8_t* ending) {
    signature[0] = uint8_t(SIGNATURE_OPENING);
    signature[1] = uint8_t(SIGNATURE_OPENING >> 8);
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
