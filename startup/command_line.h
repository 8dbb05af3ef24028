// The command line: the switches /quiet, /overwrite, /log FILE and /?, then
// AUTO or NOAUTO with an optional folder ("-info" is handled by the session
// driver before this).
#pragma once

#include "runtime/settings.h"

// The first place where word stands as a word of its own in tail (at its
// start or after a space, and followed by its end or a space), or null.
char* findWord(char* tail, const char* word);
// Ends tail before its first word "--" (the first, even inside quotes), and
// the spaces before it; returns the text after it and its spaces (the arguments handed
// on to the program that runs after unpacking), or an empty text.
const char* cutForwardedArguments(char* tail);
// Reads the switches that stand before AUTO and NOAUTO, each a word of its
// own in any case, into settings (quiet, overwrite, usageAsked, and
// commandLineWrong for a /log without its FILE), and opens the log that /log
// names; returns where the rest of the tail begins. Runs before the program's own file is opened and before
// the program's folder becomes the current one: a damaged file is reported
// to the log (and, in a quiet run, to nobody else), and a log named relative
// to the caller's folder is made there.
char* parseLeadingSwitches(char* tail, SettingsRecord& settings);
// May upper-case a word of tail in place; sets or clears settings.autoMode and
// may replace settings.unzipFolder. Any other switch, or a folder over the
// limit, makes the command line wrong (settings.commandLineWrong).
void parseCommandLine(char* tail, SettingsRecord& settings);
