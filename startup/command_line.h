// The command line: the switches /quiet, /overwrite, /log FILE and /?, then
// AUTO or NOAUTO with an optional folder ("-info" is handled by the session
// driver before this).
#pragma once

// The first place where word stands as a word of its own in tail (at its
// start or after a space, and followed by its end or a space), or null.
char* findWord(char* tail, const char* word);
// Ends tail before its first word "--" (the first, even inside quotes), and
// the spaces before it; returns the text after it and its spaces (the arguments handed
// on to the program that runs after unpacking), or an empty text.
const char* cutForwardedArguments(char* tail);
// Reads the switches that stand before AUTO and NOAUTO, each a word of its
// own in any case, and opens the log that /log names; returns where the rest
// of the tail begins. Runs before the program's own file is opened and before
// the program's folder becomes the current one: a damaged file is reported
// to the log (and, in a quiet run, to nobody else), and a log named relative
// to the caller's folder is made there.
char* parseLeadingSwitches(char* tail);
// May upper-case a word of tail in place; sets or clears Settings.autoMode and
// may replace Settings.unzipFolder. Any other switch, or a folder over the
// limit, makes the command line wrong (Settings.commandLineWrong).
void parseCommandLine(char* tail);
