// Options are GNU style: --name value or --name=value. Flags are switches;
// --crc-skip-headers is on unless --no-crc-skip-headers is given, because it
// is the form in which the PE checksum can be kept valid (see sfx_builder).

#include "tools/builder/options.h"

#include <algorithm>
#include <cstdlib>

#include "format/sfx_config.h"
#include "tools/builder/build_error.h"

namespace {

struct FlagOption {
    const char* name;
    uint32_t flag;
    const char* help;
};

const FlagOption FLAG_OPTIONS[] = {
    {"--overwrite", SFX_FLAG_OVERWRITE, "the \"overwrite files without asking\" box starts checked"},
    {"--auto", SFX_FLAG_AUTO, "unattended: unzip at once and close after a successful run"},
    {"--password-prompt", SFX_FLAG_PASSWORD,
     "ask for the password before unzipping (set by itself for encrypted entries)"},
    {"--setup-title", SFX_FLAG_SETUP_TITLE, "window title is the --caption text, or \"Setup\""},
    {"--intro-query", SFX_FLAG_INTRO_QUERY, "the --intro box asks Yes/No; No ends the program"},
    {"--intro-okcancel", SFX_FLAG_INTRO_QUERY | SFX_FLAG_INTRO_OKCANCEL,
     "the --intro box asks OK/Cancel (implies --intro-query)"},
    {"--crc-skip-headers", SFX_FLAG_CRC_SKIP_HEADERS,
     "stub CRC starts at the section table (default); the PE checksum is set"},
};

struct TextOption {
    const char* name;
    HeaderString index;
    const char* help;
};

const TextOption TEXT_OPTIONS[] = {
    {"--folder", HEADER_FOLDER,
     "default Unzip-to folder (\".\": the program's folder; none: TEMP); %NAME% stands for the environment "
     "variable NAME where it runs, e.g. %TEMP%\\setup or %ProgramFiles%\\Tool (one that is not set is refused)"},
    {"--banner", HEADER_BANNER, "one-line notice kept in the file"},
    {"--intro", HEADER_INTRO, "message shown before the dialog (none: no intro box)"},
    {"--caption", HEADER_CAPTION, "caption of the intro box and, with --setup-title, the window"},
    {"--info", HEADER_INFO, "text that \"program.exe -info\" shows (default: the options used)"},
};

// The version resource's texts: what Windows shows in the file's properties.
struct ResourceTextOption {
    const char* name;
    std::string SfxResources::*field;
    const char* help;
};

const ResourceTextOption RESOURCE_TEXT_OPTIONS[] = {
    {"--product", &SfxResources::product, "product name (ProductName)"},
    {"--company", &SfxResources::company, "publisher (CompanyName)"},
    {"--description", &SfxResources::description, "what the file is (FileDescription)"},
    {"--copyright", &SfxResources::copyright, "copyright notice (LegalCopyright)"},
};

// --span-size and --span-exe; true when name was one of them.
template <typename TakeValue, typename NoValue>
bool parseSpanOption(const std::string& name, TakeValue takeValue, NoValue noValue, SpanOptions& span) {
    if (name == "--span-exe") {
        noValue();
        span.exePieces = true;
        return true;
    }
    if (name != "--span-size") return false;
    const std::string value = takeValue();
    span.pieceSizes.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        const std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        unsigned long long size = part.empty() ? 0 : std::strtoull(part.c_str(), &end, 10);
        if (part.empty() || *end || part[0] == '-' || size < 64 || size > 0xFFFFFFFFull)
            throw BuildError("--span-size takes piece sizes in bytes, from 64 to 4294967295, separated by commas");
        span.pieceSizes.push_back(uint32_t(size));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

} // namespace

std::string buildUsageText() {
    std::string text =
        "Usage: tolvar-build --stub STUB.exe --out OUTPUT.exe [options] INPUT\n"
        "Makes a self-extractor from the stub and INPUT, a ZIP archive or a folder\n"
        "(a folder is compressed into a new archive). Example:\n"
        "  tolvar-build --stub build/win32/tolvar-stub.exe --folder . --out my.exe files/\n"
        "\n"
        "  --stub FILE            the self-extractor stub (PE32 or PE32+ executable)\n"
        "  --out FILE             the self-extractor to write (replaced only when done)\n";
    auto line = [&](std::string name, const char* help) {
        name.resize(std::max<size_t>(name.size() + 1, 23), ' ');
        text += "  " + name + help + "\n";
    };
    text += "\nTexts (each at most as long as the self-extractor holds, " + std::to_string(HEADER_TEXT_CAPACITY) +
            " bytes in all with --run):\n";
    for (const TextOption& o : TEXT_OPTIONS)
        line(std::string(o.name) + " TEXT", (std::string(o.help) + ", max " +
                                             std::to_string(HEADER_STRING_LIMITS[o.index])).c_str());
    text += "\nBehaviour:\n";
    for (const FlagOption& o : FLAG_OPTIONS) line(o.name, o.help);
    line("--no-crc-skip-headers", "stub CRC covers the whole stub from byte 0; PE checksum left 0");
    line("--no-crc", "no stub CRC at all (the self-extractor does not check itself)");
    text += "\nA program to run after unpacking (its exit code becomes the self-extractor's):\n";
    line("--run \"COMMAND\"", ("after a whole run, start the archive's file named first (relative to the "
                            "Unzip-to folder; in double quotes when it holds spaces) with the arguments "
                            "that follow, and those after \"--\" on the self-extractor's command line; max " +
                            std::to_string(HEADER_STRING_LIMITS[HEADER_RUN_ARGUMENTS]) + " bytes of arguments").c_str());
    line("--temp", "with --run: unpack into a new folder under TEMP, shown only by the progress, and "
                   "remove it with everything in it once the program has ended");
    text += "\nWindows resources (the file's icon and the details its properties show; UTF-8 texts):\n";
    line("--icon FILE.ico", "the program's icon");
    line("--version A.B.C.D", "file and product version (FileVersion, ProductVersion)");
    for (const ResourceTextOption& o : RESOURCE_TEXT_OPTIONS) line(std::string(o.name) + " TEXT", o.help);
    text += "\nEncryption (the traditional ZIP encryption, the one the self-extractor reads):\n";
    line("--password TEXT", "encrypt every file entry with this password (visible to other users "
                            "in the process list; prefer --password-file)");
    line("--password-file FILE", "the same, the password being the first line of FILE");
    line("--data-descriptors", "write a data descriptor after every file entry's data (flag bit 3)");
    text += "\nCompression of a folder's files (Deflate; a file that does not shrink is stored):\n";
    line("--smallest", "search exhaustively for the smallest Deflate stream (Zopfli): a few percent "
                       "smaller than the default, about a hundred times slower");
    line("--store", "store the files uncompressed (for data that will not shrink)");
    text += "\nFolder input:\n";
    line("--follow-links", "take the files that symbolic links in the folder lead to also when they lie outside "
                           "it (refused otherwise)");
    text += "\nSpanned sets (one piece per disk labelled PKBACK# 001, PKBACK# 002, ...):\n";
    line("--span-size BYTES[,BYTES...]", "largest piece per disk (1457664 for a 1.44 MB floppy); the last size "
                                         "holds for further disks; the pieces go to folders NAME-disk1, ...");
    line("--span-exe", "pieces named NAME.EXE, disk 1's being the self-extractor itself (default: "
                       "NAME.ZIP pieces, the self-extractor without the archive on disk 1)");
    line("--help", "this text");
    return text;
}

BuildRequest parseBuildOptions(const std::vector<std::string>& arguments) {
    BuildRequest request;
    request.settings.headerStrings[HEADER_BANNER] = DEFAULT_BANNER;
    request.settings.flags = SFX_FLAG_CRC_SKIP_HEADERS;
    bool captionGiven = false, introGiven = false, infoGiven = false;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        if (name.size() > 2 && name.compare(0, 2, "--") == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue) return value;
            if (i + 1 >= arguments.size()) throw BuildError(name + " needs a value");
            return arguments[++i];
        };
        auto noValue = [&]() {
            if (hasValue) throw BuildError(name + " takes no value");
        };
        if (name == "--help" || name == "-h") {
            request.help = true;
            return request;
        }
        if (name == "--stub") {
            request.stubPath = takeValue();
            continue;
        }
        if (name == "--out" || name == "-o") {
            request.outPath = takeValue();
            continue;
        }
        if (name == "--password" || name == "--password-file") {
            if (!request.password.empty() || !request.passwordFile.empty())
                throw BuildError("give the password once (--password or --password-file)");
            (name == "--password" ? request.password : request.passwordFile) = takeValue();
            if (request.password.empty() && request.passwordFile.empty())
                throw BuildError(name + " needs a value that is not empty");
            request.settings.flags |= SFX_FLAG_PASSWORD;
            continue;
        }
        if (name == "--data-descriptors") {
            noValue();
            request.dataDescriptors = true;
            continue;
        }
        if (name == "--smallest" || name == "--store") {
            noValue();
            const Compression asked = name == "--smallest" ? Compression::Smallest : Compression::Store;
            if (request.compression != Compression::Default && request.compression != asked)
                throw BuildError("--smallest and --store exclude each other");
            request.compression = asked;
            continue;
        }
        if (name == "--run") {
            request.runCommand = takeValue();
            request.settings.flags |= SFX_FLAG_RUN;
            continue;
        }
        if (name == "--temp") {
            noValue();
            request.settings.flags |= SFX_FLAG_TEMP_FOLDER | SFX_FLAG_AUTO;
            continue;
        }
        if (name == "--follow-links") {
            noValue();
            request.followLinks = true;
            continue;
        }
        if (name == "--no-crc") {
            noValue();
            request.settings.stubCrc = false;
            continue;
        }
        if (name == "--no-crc-skip-headers") {
            noValue();
            request.settings.flags &= ~SFX_FLAG_CRC_SKIP_HEADERS;
            continue;
        }
        if (parseSpanOption(name, takeValue, noValue, request.span)) continue;
        if (name == "--icon") {
            request.settings.resources.iconPath = takeValue();
            if (request.settings.resources.iconPath.empty()) throw BuildError("--icon needs a file name");
            continue;
        }
        if (name == "--version") {
            parseVersion(takeValue(), request.settings.resources.version);
            request.settings.resources.hasVersion = true;
            continue;
        }
        bool known = false;
        for (const ResourceTextOption& o : RESOURCE_TEXT_OPTIONS) {
            if (name != o.name) continue;
            request.settings.resources.*o.field = takeValue();
            known = true;
        }
        for (const TextOption& o : TEXT_OPTIONS) {
            if (name != o.name) continue;
            request.settings.headerStrings[o.index] = takeValue();
            captionGiven |= o.index == HEADER_CAPTION;
            infoGiven |= o.index == HEADER_INFO;
            introGiven |= o.index == HEADER_INTRO && !request.settings.headerStrings[o.index].empty();
            known = true;
        }
        for (const FlagOption& o : FLAG_OPTIONS) {
            if (name != o.name) continue;
            noValue();
            request.settings.flags |= o.flag;
            known = true;
        }
        if (known) continue;
        if (name.size() > 1 && name[0] == '-')
            throw BuildError("unknown option " + name + " (see --help)");
        inputs.push_back(name);
    }
    if (request.stubPath.empty()) throw BuildError("no stub given (--stub FILE; see --help)");
    if (request.outPath.empty()) throw BuildError("no output given (--out FILE; see --help)");
    if (inputs.size() != 1)
        throw BuildError(inputs.empty() ? "no input given: name a ZIP archive or a folder"
                                        : "more than one input given: name one ZIP archive or one folder");
    request.inputPath = inputs.front();
    // The version resource names the file as it was made.
    request.settings.resources.originalFilename = request.outPath.substr(request.outPath.rfind('/') + 1);
    if (request.span.exePieces && request.span.pieceSizes.empty())
        throw BuildError("--span-exe needs --span-size");
    if ((request.settings.flags & SFX_FLAG_TEMP_FOLDER) && !(request.settings.flags & SFX_FLAG_RUN))
        throw BuildError("--temp needs --run: the temporary folder is removed once the program has ended");
    if ((request.settings.flags & SFX_FLAG_TEMP_FOLDER) && !request.settings.headerStrings[HEADER_FOLDER].empty())
        throw BuildError("--temp unpacks into a new folder under TEMP; leave out --folder");
    if (request.settings.flags & SFX_FLAG_TEMP_FOLDER) request.settings.headerStrings[HEADER_FOLDER] = "%TEMP%";
    // The caption is read only with its flag; giving the option sets it, even
    // for an empty caption (a --setup-title window then reads "Setup").
    if (captionGiven) request.settings.flags |= SFX_FLAG_CAPTION;
    if ((request.settings.flags & SFX_FLAG_INTRO_QUERY) && !introGiven)
        throw BuildError("--intro-query and --intro-okcancel need an --intro text: without one the "
                         "self-extractor shows no intro box");
    // Without --info, "-info" shows how the file was made: the options that
    // change its behaviour.
    if (!infoGiven) {
        std::string& info = request.settings.headerStrings[HEADER_INFO];
        info = "tolvar-build";
        for (const FlagOption& o : FLAG_OPTIONS)
            if ((request.settings.flags & o.flag) == o.flag &&
                !(o.flag == SFX_FLAG_INTRO_QUERY && (request.settings.flags & SFX_FLAG_INTRO_OKCANCEL)))
                info += std::string(" ") + o.name;
        if (!request.settings.stubCrc) info += " --no-crc";
        if (request.settings.flags & SFX_FLAG_RUN) info += " --run";
        if (request.settings.flags & SFX_FLAG_TEMP_FOLDER) info += " --temp";
        if (!request.span.pieceSizes.empty()) info += request.span.exePieces ? " --span-exe" : " --span-size";
    }
    return request;
}
