// The composition is plain text work, shared with the host tests; starting
// the program is the Windows side's (archive_manager.cpp).
#include "ui/manager_command.h"

#include "base/bytes.h"

bool composeManagerCommand(const char* registered, const char* ownPath, bool zipName, char* command,
                           uint32_t capacity, char* program, uint32_t programCapacity) {
    // The program part: a quoted path up to its closing quote, otherwise up to
    // the first space (or the whole value).
    uint32_t start = 0, end = 0, next = 0;
    if (registered[0] == '"') {
        start = 1;
        end = 1;
        while (registered[end] && registered[end] != '"') ++end;
        if (!registered[end]) return false;
        next = end + 1;
    } else {
        while (registered[end] && registered[end] != ' ') ++end;
        next = end;
    }
    uint32_t programLength = end - start;
    if (programLength == 0 || programLength + 1 > programCapacity) return false;
    copyBytes(program, registered + start, programLength);
    program[programLength] = 0;

    uint32_t ownLength = textLength(ownPath);
    // Program part as registered, a space, the quoted own path, the terminator.
    if (next + 1 + ownLength + 2 + 1 > capacity) return false;
    copyBytes(command, registered, next);
    char* at = command + next;
    *at++ = ' ';
    *at++ = '"';
    copyBytes(at, ownPath, ownLength);
    at += ownLength;
    *at++ = '"';
    *at = 0;
    if (zipName && ownLength >= 3) {
        // The three characters before the closing quote name the extension.
        at[-4] = 'z';
        at[-3] = 'i';
        at[-2] = 'p';
    }
    return true;
}
