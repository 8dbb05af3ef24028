// The password check of an encrypted entry: its data begin with the 12-byte
// encryption header, whose last byte, decrypted with the password's keys,
// must match the entry's CRC (or, for an entry with a data descriptor, its
// time). The keys then go on to decrypt the entry's data.
#pragma once

#include "extract/archive_input.h"
#include "extract/entry.h"

// Reads the entry's encryption header from the archive reader and returns
// true when password fits it; false at once without a password (null). A
// short header read is read error 14; in a spanned set the header may run
// on onto the next disk.
bool checkPassword(const Entry& entry, ArchiveInputRecord& input, const char* password);
