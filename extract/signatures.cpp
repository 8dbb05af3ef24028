#include "extract/signatures.h"

// The leading byte is left zero here; see the header for why.
uint8_t SIG_LOCAL[SIGNATURE_SIZE] = {0, 0x4B, 0x03, 0x04};
uint8_t SIG_CENTRAL[SIGNATURE_SIZE] = {0, 0x4B, 0x01, 0x02};
uint8_t SIG_END[SIGNATURE_SIZE] = {0, 0x4B, 0x05, 0x06};
uint8_t SIG_SPAN[SIGNATURE_SIZE] = {0, 0x4B, 0x07, 0x08};
uint8_t SIG_SPAN_MARKER[SIGNATURE_SIZE] = {0, 0x4B, 0x30, 0x30};

constexpr uint8_t SIGNATURE_LEAD = 0x50;

void completeSignatures() {
    SIG_LOCAL[0] = SIGNATURE_LEAD;
    SIG_CENTRAL[0] = SIGNATURE_LEAD;
    SIG_END[0] = SIGNATURE_LEAD;
    SIG_SPAN[0] = SIGNATURE_LEAD;
    SIG_SPAN_MARKER[0] = SIGNATURE_LEAD;
}
