// The program that runs after unpacking (the builder's --run), and the
// temporary mode (--temp): a new folder under TEMP to unpack into, removed
// with everything in it once the program has ended or the run has failed.
#pragma once

#include "base/types.h"

// Makes a new folder, named so that nobody can foresee it, in the folder the
// settings give (the builder's "%TEMP%", or the one /auto names), and makes
// it the Unzip-to folder (Settings.unzipFolder). An existing folder of the
// name is never taken: another name is tried. Raises the abort with the
// folder message when none can be made.
void makeTemporaryFolder();
// Removes the folder makeTemporaryFolder made, when it made one, with
// everything in it.
void removeTemporaryFolder();
// Starts the program inside the unpacked folder (Session.unzipFolder), with
// the builder's arguments and the forwarded ones, waits for it and returns
// its exit code; a program that cannot be started is reported, and ends the
// session with the code of a damaged archive.
int32_t runProgram();
