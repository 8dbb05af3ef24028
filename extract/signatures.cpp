#include "extract/signatures.h"

#include "base/bytes.h"

// Zero-filled until completeSignatures: initialised data would cost the stub a
// writable section of its own in the file. Each signature's last two bytes
// come from this table and its first two are written by completeSignatures, so
// no signature stands whole in the program's bytes.
uint8_t ZIP_SIGNATURES[SIGNATURE_COUNT][ZIP_SIGNATURE_SIZE];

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

} // namespace

void completeSignatures() {
    static_assert(sizeof SIGNATURE_ENDINGS / 2 == sizeof ZIP_SIGNATURES / ZIP_SIGNATURE_SIZE, "one ending per signature");
    for (unsigned i = 0; i < sizeof SIGNATURE_ENDINGS / 2; ++i) {
        uint8_t* signature = ZIP_SIGNATURES[i];
        signature[0] = uint8_t(SIGNATURE_OPENING);
        signature[1] = uint8_t(SIGNATURE_OPENING >> 8);
        signature[2] = SIGNATURE_ENDINGS[i][0];
        signature[3] = SIGNATURE_ENDINGS[i][1];
    }
}

__attribute__((noinline)) bool hasSignature(const uint8_t* bytes, ZipSignature signature) {
    return sameBytes(bytes, ZIP_SIGNATURES[signature], ZIP_SIGNATURE_SIZE);
}
