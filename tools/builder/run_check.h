// The command that --run gives, split as the self-extractor stores it, and
// its check against the archive: the program must be a file the
// self-extractor unpacks, inside the Unzip-to folder, so that it never starts
// anything it did not put there itself.
#pragma once

#include <string>

#include "tools/builder/zip_archive.h"

struct RunCommand {
    std::string program;   // the name of the file in the archive, with '\' separators
    std::string arguments; // handed to the program as they are
};

// Splits the command: the program's name first (in double quotes when it
// holds spaces), then its arguments. Throws BuildError when there is no name,
// a quote is not closed, or a closing quote is followed by more than a space.
RunCommand splitRunCommand(const std::string& command);
// Splits the command and throws BuildError, with the reason, when its program
// is no file entry of the archive, or its name is absolute, names a drive or
// a stream, climbs out with "..", or is not plain ASCII (the self-extractor
// takes it in any code page). Names are compared as Windows does, ASCII
// letters in any case.
RunCommand checkRunCommand(const std::string& command, const ZipArchive& archive);
