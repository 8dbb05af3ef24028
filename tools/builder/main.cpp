// tolvar-build: makes a configured self-extractor from a stub and a ZIP
// archive or a folder. Everything is assembled in memory and written in one
// go, so a refusal never leaves an output file behind.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "format/sfx_config.h"

#include "tools/builder/build_error.h"
#include "tools/builder/folder_archive.h"
#include "tools/builder/options.h"
#include "tools/builder/run_check.h"
#include "tools/builder/zip_crypto.h"
#include "tools/builder/span_set.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path, const char* role) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path + ": cannot open the " + role);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(path + ": read error");
    return bytes;
}

// The password is the file's first line, without its line break; the rest
// of the file is not read into the password.
std::string readPasswordFile(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path, "password file");
    std::string password(bytes.begin(), bytes.end());
    password = password.substr(0, password.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw BuildError(path + ": the password file's first line is empty");
    return password;
}

// Encrypts or marks the entries as asked; the password itself is never
// printed, not even in an error.
void applyEncryption(const BuildRequest& request, ZipArchive& archive, std::vector<std::string>* warnings) {
    if (request.dataDescriptors) addDataDescriptors(archive);
    if (request.password.empty() && request.passwordFile.empty()) return;
    const std::string password =
        request.passwordFile.empty() ? request.password : readPasswordFile(request.passwordFile);
    for (char c : password) {
        if (uint8_t(c) < 0x80) continue;
        warnings->push_back("the password is not plain ASCII; the self-extractor compares the bytes "
                            "typed in the Windows code page (e.g. Windows-1252) with the bytes given here");
        break;
    }
    if (encryptArchive(archive, password) == 0)
        warnings->push_back("the archive holds no file entries; nothing was encrypted");
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Each disk's files go to a folder of their own, NAME-disk1, NAME-disk2, ...
// beside the output, to be copied to media labelled as printed.
void writeSpannedSet(const std::vector<uint8_t>& stub, const ZipArchive& archive, const BuildRequest& request,
                     std::vector<std::string>* warnings) {
    std::string folder = ".", name = request.outPath;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        folder = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    if (name.empty()) throw BuildError(request.outPath + ": names no file");
    const SpannedSet set = buildSpannedSet(stub, archive, request.settings, request.span, name, warnings);
    for (const std::string& w : *warnings) std::fprintf(stderr, "tolvar-build: note: %s\n", w.c_str());
    size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::printf("%s: %zu entries on %zu disks\n", request.outPath.c_str(), archive.entries.size(), set.disks.size());
    for (size_t d = 0; d < set.disks.size(); ++d) {
        const std::string diskFolder = folder + "/" + stem + "-disk" + std::to_string(d + 1);
        if (mkdir(diskFolder.c_str(), 0777) != 0 && errno != EEXIST)
            throw BuildError(diskFolder + ": cannot create the folder (" + std::strerror(errno) + ")");
        for (const SpanFile& f : set.disks[d].files) {
            writeFileAtomically(diskFolder + "/" + f.name, f.bytes);
            std::printf("disk %zu, label \"%s\": %s/%s, %zu bytes\n", d + 1, set.disks[d].label.c_str(),
                        diskFolder.c_str(), f.name.c_str(), f.bytes.size());
        }
    }
}

int run(const std::vector<std::string>& arguments) {
    BuildRequest request = parseBuildOptions(arguments);
    if (request.help) {
        std::fputs(buildUsageText().c_str(), stdout);
        return 0;
    }
    if (sameFile(request.outPath, request.stubPath) || sameFile(request.outPath, request.inputPath))
        throw BuildError(request.outPath + ": the output would replace its own stub or input");
    const std::vector<uint8_t> stub = readFile(request.stubPath, "stub");
    SfxResources& resources = request.settings.resources;
    if (!resources.iconPath.empty()) resources.icon = readFile(resources.iconPath, "icon");
    std::vector<std::string> warnings;
    struct stat st;
    if (stat(request.inputPath.c_str(), &st) != 0)
        throw BuildError(request.inputPath + ": no such file or folder");
    if (!S_ISDIR(st.st_mode) && request.compression != Compression::Default)
        throw BuildError(std::string(request.compression == Compression::Smallest ? "--smallest" : "--store") +
                         " chooses how a folder's files are compressed; a ZIP archive is taken as it is");
    ZipArchive archive = S_ISDIR(st.st_mode)
                             ? makeFolderArchive(request.inputPath, &warnings, request.compression,
                                                 request.followLinks)
                             : readZipArchive(readFile(request.inputPath, "archive"), request.inputPath, &warnings);
    applyEncryption(request, archive, &warnings);
    if (request.settings.flags & SFX_FLAG_RUN) {
        const RunCommand run = checkRunCommand(request.runCommand, archive);
        request.settings.headerStrings[HEADER_RUN_PROGRAM] = run.program;
        request.settings.headerStrings[HEADER_RUN_ARGUMENTS] = run.arguments;
    }
    if (!request.span.pieceSizes.empty()) {
        writeSpannedSet(stub, archive, request, &warnings);
        return 0;
    }
    SfxLayout layout;
    const std::vector<uint8_t> file = buildSelfExtractor(stub, archive, request.settings, &layout, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "tolvar-build: note: %s\n", w.c_str());
    writeFileAtomically(request.outPath, file);
    std::printf("%s: %zu entries, archive at %u, %zu bytes\n", request.outPath.c_str(),
                archive.entries.size(), layout.archiveOffset, file.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const BuildError& e) {
        std::fprintf(stderr, "tolvar-build: error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvar-build: error: %s\n", e.what());
    }
    return 1;
}
