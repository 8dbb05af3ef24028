// Where a ZIP archive ends inside a file that may hold other bytes after it:
// a download padded to a block size, a signature block appended. (Bytes in
// front of the first entry, such as another self-extractor's program, are
// found from the central directory by the archive reader.) What lies outside
// the archive is left out of the self-extractor, with a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The end-of-central-directory record, found as the widely used readers find
// it: the last one within the last 64 KiB and 22 bytes of the file. A record
// whose comment ends the file is the archive's end; failing that, the last
// record whose central directory stands right before it, the bytes after
// its comment being a trailer, which a note counts. in starts every message
// and note ("NAME: "). Throws BuildError when there is no such record.
size_t findEndRecord(const std::vector<uint8_t>& file, const std::string& in, std::vector<std::string>* warnings);
