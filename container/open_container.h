// Finding and trusting the payload: the container open sequence.
#pragma once

// Returns only when the container is usable: the archive file open on the
// program's own file, the catalogue loaded, the header strings distributed.
// Every failure shows its message and raises the abort.
void openContainer();
