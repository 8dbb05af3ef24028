// The command line: AUTO and NOAUTO with an optional folder ("-info" is
// handled by the session driver before this).
#pragma once

// May upper-case a word of tail in place; sets or clears Settings.autoMode and
// may replace Settings.unzipFolder.
void parseCommandLine(char* tail);
