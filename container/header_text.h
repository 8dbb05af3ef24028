// The header text that the builder writes between the stub and the archive:
// five strings distributed to their Session buffers and, for the Unzip-to
// folder, to Settings.
#pragma once

// Fills the five header-string destinations (or leaves them empty).
void readHeaderText();
