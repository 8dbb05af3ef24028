// The archive manager's command line: the registered program part kept as
// registered (a quoted path whole, an unquoted one up to its first space),
// then the own path in quotes; nothing is ever cut to fit.
#include <gtest/gtest.h>

#include <string>

#include "ui/manager_command.h"

namespace {

struct CommandCase {
    const char* what;
    std::string registered;
    std::string own;
    bool zipName;
    bool composed;
    std::string command;
    std::string program;
};

constexpr uint32_t COMMAND_CAPACITY = 264;

TEST(ManagerCommand, Composition) {
    const std::string own = "C:\\DL\\SETUP.EXE";
    const std::string longOwn = "C:\\" + std::string(240, 'd') + "\\SETUP.EXE"; // 253 characters
    const CommandCase cases[] = {
        {"placeholder dropped", "C:\\APPS\\MANAGER.EXE \"%1\"", own, false, true,
         "C:\\APPS\\MANAGER.EXE \"C:\\DL\\SETUP.EXE\"", "C:\\APPS\\MANAGER.EXE"},
        {"quoted path with spaces kept whole", "\"C:\\Program Files\\Tolvar\\TOLVAR.EXE\" \"%1\"", own, false,
         true, "\"C:\\Program Files\\Tolvar\\TOLVAR.EXE\" \"C:\\DL\\SETUP.EXE\"",
         "C:\\Program Files\\Tolvar\\TOLVAR.EXE"},
        {"value without a space", "C:\\M.EXE", own, false, true, "C:\\M.EXE \"C:\\DL\\SETUP.EXE\"", "C:\\M.EXE"},
        {"zip name for .ZIP pieces", "C:\\M.EXE %1", "A:\\setup.exe", true, true, "C:\\M.EXE \"A:\\setup.zip\"",
         "C:\\M.EXE"},
        {"quote without its end", "\"C:\\Program Files\\M.EXE %1", own, false, false, "", ""},
        {"empty value", "", own, false, false, "", ""},
        {"empty quoted path", "\"\" %1", own, false, false, "", ""},
        // 6 + 1 + 253 + 2 + 1 = 263 fits; one more character does not.
        {"fits exactly with its terminator", "C:\\M.E %1", longOwn + "X", false, true,
         "C:\\M.E \"" + longOwn + "X\"", "C:\\M.E"},
        {"one character too long", "C:\\M.EX %1", longOwn + "X", false, false, "", ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        char command[COMMAND_CAPACITY] = "untouched";
        char program[COMMAND_CAPACITY] = "";
        bool composed = composeManagerCommand(c.registered.c_str(), c.own.c_str(), c.zipName, command,
                                              COMMAND_CAPACITY, program, COMMAND_CAPACITY);
        ASSERT_EQ(composed, c.composed);
        if (!composed) continue;
        EXPECT_EQ(std::string(command), c.command);
        EXPECT_EQ(std::string(program), c.program);
    }
}

} // namespace
