// The container open sequence: everything the stub must trust before it shows
// a window. The order matters: until the resource block is loaded only the
// fixed header-corrupt text can be shown, so every check that can fail before
// it reports that text, and the end-record check after it reports catalogue
// text 39.
#include "container/open_container.h"

#include "base/bytes.h"
#include "base/crc32.h"
#include "container/header_text.h"
#include "container/resource_block.h"
#include "container/stub_check.h"
#include "extract/archive_file.h"
#include "extract/end_record.h"
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"

void openContainer(SettingsRecord& settings) {
    completeSignatures();
    buildCrcTable();

    openArchiveFile(Session.sfxPath, 0);

    if (SfxConfig.stubCrc != 0)
        checkStubCrc(SfxConfig.archiveOffset, SfxConfig.stubCrc, SfxConfig.marker, settings.crcSkipsHeaders);

    // The inflater (ProgramInflater) and the extraction's chunk buffer and
    // write block are static arrays: they exist from the first
    // instruction and cannot be missing here.

    loadResourceBlock();

    // A file that holds an end record of its own is read as one archive
    // through its directory, whatever the flag says: the readers that list
    // it see that archive, and a set's first disk holds no end record.
    if (settings.spanned && findEndRecord(SfxConfig.archiveOffset) != NO_END_RECORD) settings.spanned = false;
    if (settings.spanned) requestDisk(1, true);
    readHeaderText(settings, settings.header);

    // The end record must stand where the builder said; a mismatch means the
    // archive was cut or changed after it was built.
    if (settings.spanned || SfxConfig.endRecordOffset == 0) return;
    ownEndRecord();
}
