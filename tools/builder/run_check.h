// The check of --run against the archive: the program it names must be a
// file the self-extractor unpacks, inside the Unzip-to folder, so that the
// self-extractor never starts anything it did not put there itself.
#pragma once

#include <string>

#include "tools/builder/zip_archive.h"

// The program's name as the command gives it (without its quotes), with '\'
// written '/'; throws BuildError when the command has no name first or an
// unclosed quote.
std::string runProgramName(const std::string& command);
// Throws BuildError, with the reason, when the command's program is no file
// entry of the archive, or its name is absolute, names a drive or a stream,
// or climbs out with "..". Names are compared as Windows does, ASCII letters
// in any case. Returns the command as the self-extractor takes it: the
// name's separators written '\'.
std::string checkRunCommand(const std::string& command, const ZipArchive& archive);
