// What an extraction run reports while it goes on and once it has ended: the
// caller hands the record to runExtraction and reads it (the dialog's meter
// rule and its closing text); nothing but the run writes it, each field from
// the place named beside it, after prepareExtractOutput has set them all to 0.
#pragma once

#include "base/types.h"

struct Progress {
    // Bytes of output the run has written (countProgress).
    uint32_t bytesDone;
    // bytesDone when the meter was last looked at (countProgress).
    uint32_t lastProgressBytes;
    // Where the run last moved the meter, 0..100 (showProgress).
    uint32_t meterPosition;
    // Files written whole and put in place under their names (extract/output_files).
    uint32_t filesDone;
    // A run is going on (runExtraction).
    bool extracting;
    // The entry the run met last was encrypted, so that a later run asks for
    // the password again (the walk of extract/extraction_run).
    bool lastEncrypted;
};
