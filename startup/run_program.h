// The program that runs after unpacking (the builder's --run), and the
// temporary mode (--temp): a new folder under TEMP to unpack into, removed
// with everything in it once the program has ended or the run has failed.
#pragma once

#include "base/types.h"
#include "runtime/settings.h"

// Makes a new folder, named so that nobody can foresee it, in folder (the
// settings' Unzip-to folder: the builder's "%TEMP%", or the one /auto names),
// and leaves its path in folder (PATH_CAPACITY bytes). An existing folder of
// the name is never taken: another name is tried. Raises the abort with the
// folder message when none can be made.
void makeTemporaryFolder(char* folder);
// Removes folder (a buffer of PATH_CAPACITY bytes, given back as it came)
// with everything in it, when makeTemporaryFolder made it.
void removeTemporaryFolder(char* folder);
// Starts the settings' program inside the unpacked folder
// (Session.unzipFolder), with the builder's arguments and the forwarded ones,
// waits for it and returns its exit code; a program that cannot be started is
// reported, and ends the session with the code of a damaged archive.
int32_t runProgram(const SettingsRecord& settings);
