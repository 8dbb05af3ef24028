// The command line of tolvar-build: one option for every header string and
// every flag the stub reads.
#pragma once

#include <string>
#include <vector>

#include "tools/builder/entry_compression.h"
#include "tools/builder/sfx_builder.h"
#include "tools/builder/span_set.h"

struct BuildRequest {
    std::string stubPath;
    std::string outPath;
    std::string inputPath; // a ZIP archive or a folder
    SfxSettings settings;
    // Encryption: the password given on the command line, or the file whose
    // first line holds it (kept out of the process list). Either sets
    // SFX_FLAG_PASSWORD.
    std::string password;
    std::string passwordFile;
    // --run as given: the program's name and its arguments (SFX_FLAG_RUN).
    std::string runCommand;
    bool dataDescriptors = false; // every file entry carries a data descriptor
    // How a folder's files are compressed (--smallest, --store); a ZIP
    // archive is taken as it is.
    Compression compression = Compression::Default;
    bool followLinks = false;     // a folder's links may lead outside it
    bool help = false;
    SpanOptions span; // a spanned set when pieceSizes is not empty
};

// Throws BuildError for unknown options, missing values or arguments, and
// combinations the stub would not honour.
BuildRequest parseBuildOptions(const std::vector<std::string>& arguments);

std::string buildUsageText();

// The default banner and information text when none is given.
constexpr const char* DEFAULT_BANNER = "Self-extracting archive made with tolvar-build";
