#include "tools/builder/run_check.h"

#include "tools/builder/build_error.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

} // namespace

RunCommand splitRunCommand(const std::string& command) {
    size_t at = command.find_first_not_of(' ');
    if (at == std::string::npos) at = command.size();
    const bool quoted = at < command.size() && command[at] == '"';
    const size_t start = at + quoted;
    size_t end = command.find(quoted ? '"' : ' ', start);
    if (end == std::string::npos) end = command.size();
    const bool closed = !quoted || end < command.size();
    const size_t after = end + quoted;
    if (end == start || !closed || (after < command.size() && command[after] != ' '))
        throw BuildError("--run \"" + command + "\": the command starts with the program's name, in double "
                         "quotes when it holds spaces (--run '\"My Setup.exe\" /S')");
    RunCommand run;
    run.program = command.substr(start, end - start);
    const size_t arguments = command.find_first_not_of(' ', after);
    if (arguments != std::string::npos) run.arguments = command.substr(arguments);
    return run;
}

RunCommand checkRunCommand(const std::string& command, const ZipArchive& archive) {
    RunCommand run = splitRunCommand(command);
    std::string name = run.program;
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::string refused = "--run: the program " + run.program + " ";
    for (char c : name)
        if (uint8_t(c) >= 0x80 || uint8_t(c) < 0x20)
            throw BuildError(refused + "has a name that is not plain ASCII; rename it in the archive");
    if (name[0] == '/')
        throw BuildError(refused + "is an absolute name; name a file of the archive, relative to the Unzip-to folder");
    if (name.find(':') != std::string::npos)
        throw BuildError(refused + "names a drive or a stream (':'); name a file of the archive, relative to the "
                                   "Unzip-to folder");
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
            for (char& c : run.program)
                if (c == '/') c = '\\';
            return run;
        }
        if (sameName(entry.name, folderName ? name : name + "/"))
            throw BuildError(refused + "is a folder of the archive, not a file");
    }
    throw BuildError(refused + "is not a file of the archive");
}
