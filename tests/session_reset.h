// One reset of every process-wide record, for the host programs that run many
// sessions in one process: the unit tests, the fuzz targets and the builder's
// checks. The stub itself never resets: it starts once, from its zero-filled
// image and the configuration block the builder wrote.
#pragma once

// Puts every record back as a new process of the stub finds it: the session,
// the settings, the inflater, the cipher keys, the configuration block as
// built, the abort state and the known folders; and the platform double back
// to its defaults. (An extraction run prepares its own reader, sink and
// directory.)
void resetSession();
