// One pass of the busy loop, run after every write of output bytes: keeps the
// dialog painted and its timer ticking, keeps the hourglass up, and turns a key
// press or left click on the dialog into the question "Abort unzip operation?".
#pragma once

// True when the user answered Yes.
bool busyLoop();
