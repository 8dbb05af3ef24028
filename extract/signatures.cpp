#include "extract/signatures.h"

// Stored as their last three bytes; the first byte is written at run time.
uint8_t SIG_LOCAL[SIGNATURE_SIZE] = {0, 'K', 0x03, 0x04};
uint8_t SIG_CENTRAL[SIGNATURE_SIZE] = {0, 'K', 0x01, 0x02};
uint8_t SIG_END[SIGNATURE_SIZE] = {0, 'K', 0x05, 0x06};
uint8_t SIG_SPAN[SIGNATURE_SIZE] = {0, 'K', 0x07, 0x08};
uint8_t SIG_SPAN_MARKER[SIGNATURE_SIZE] = {0, 'K', '0', '0'};

void completeSignatures() {
    constexpr uint8_t LEADING_BYTE = 0x50;
    SIG_LOCAL[0] = LEADING_BYTE;
    SIG_CENTRAL[0] = LEADING_BYTE;
    SIG_END[0] = LEADING_BYTE;
    SIG_SPAN[0] = LEADING_BYTE;
    SIG_SPAN_MARKER[0] = LEADING_BYTE;
}
