// Making the archive from a folder: every file and sub-folder below it becomes
// an entry named by its path relative to the folder, with '/' between the
// components, in name order so that the same folder always gives the same file.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tools/builder/entry_compression.h"
#include "tools/builder/zip_archive.h"

// Names beyond ASCII are stored as UTF-8 with flag bit 11, and every entry
// carries its modification time in UTC as well (the extended-timestamp
// field), which the DOS time, a local time, cannot say. Files are compressed
// as compression asks. A symbolic link to a file contributes that file; one
// that leads outside the folder is refused unless followLinks allows it, and
// links to folders are not followed. Throws BuildError for names the stub
// refuses, that are not UTF-8 or that hold a backslash, and files over 4 GiB.
// Notes about skipped entries go to warnings.
ZipArchive makeFolderArchive(const std::string& folder, std::vector<std::string>* warnings,
                             Compression compression = Compression::Default, bool followLinks = false);

// DOS date and time (local time) of a file time. Odd seconds are rounded up,
// since DOS times count in steps of two seconds: an extracted copy is never
// older than its source. Times outside 1980-2107 are clamped to that range.
void dosDateTime(time_t mtime, uint16_t* dosDate, uint16_t* dosTime);

