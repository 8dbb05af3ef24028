// Disk 1 of a spanned set at start-up.
#include "container/open_container.h"

void requestStartDisk() {
    // At start-up disk 1 of a spanned set is the disk the program was run
    // from, and its piece is the program's own file, which openContainer has
    // open already. The disk protocol of spanned sets takes this over with its
    // volume-label check and prompt.
}
