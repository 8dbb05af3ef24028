#include "tools/builder/run_check.h"

#include "format/run_command.h"
#include "tools/builder/build_error.h"

namespace {

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::string runProgramName(const std::string& command) {
    const RunCommandParts parts = splitRunCommand(command.c_str());
    if (!parts.valid)
        throw BuildError("--run \"" + command + "\": the command starts with the program's name, in double "
                         "quotes when it holds spaces (--run '\"My Setup.exe\" /S')");
    std::string name = command.substr(parts.programStart, parts.programLength);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::string checkRunCommand(const std::string& command, const ZipArchive& archive) {
    const std::string name = runProgramName(command);
    const std::string refused = "--run: the program " + name + " ";
    if (name[0] == '/') throw BuildError(refused + "is an absolute name; name a file of the archive, relative to the Unzip-to folder");
    if (name.find(':') != std::string::npos)
        throw BuildError(refused + "names a drive or a stream (':'); name a file of the archive, relative to the Unzip-to folder");
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            throw BuildError(refused + "leads outside the Unzip-to folder (\"..\")");
        start = end + 1;
    }
    const bool folderName = name.back() == '/';
    for (const ZipEntry& entry : archive.entries) {
        if (!folderName && sameName(entry.name, name)) {
            const RunCommandParts parts = splitRunCommand(command.c_str());
            std::string stored = command;
            for (uint32_t i = 0; i < parts.programLength; ++i)
                if (stored[parts.programStart + i] == '/') stored[parts.programStart + i] = '\\';
            return stored;
        }
        if (sameName(entry.name, folderName ? name : name + "/"))
            throw BuildError(refused + "is a folder of the archive, not a file");
    }
    throw BuildError(refused + "is not a file of the archive");
}
