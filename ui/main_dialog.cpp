// The main dialog's place in the session: start-up runs it once, after the
// command line, and shuts down when it returns.
//
// The dialog itself (its template at catalogue index 52, mainDialogProc, the
// Unzip command) is a change of its own; until it lands the session goes from
// the command line straight to its shutdown, and nothing is shown here.
#include "platform/platform.h"

void platformRunMainDialog() {}
