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
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// The end-of-central-directory record must stand where the builder said. A
// mismatch means the archive was cut or changed after it was built.
static void checkEndRecord() {
    uint32_t offset = SfxConfig.endRecordOffset;
    uint8_t signature[SIGNATURE_SIZE];
    if (offset <= SEEK_LIMIT &&
        platformSeek(Session.archiveFile, int32_t(offset), SEEK_FROM_START) == int32_t(offset) &&
        platformRead(Session.archiveFile, signature, SIGNATURE_SIZE) == int32_t(SIGNATURE_SIZE) &&
        sameBytes(signature, SIG_END, SIGNATURE_SIZE))
        return;
    fatalText(CATALOG_DAMAGED);
}

void openContainer() {
    completeSignatures();
    buildCrcTable();

    Session.archiveFile = platformOpenRead(Session.sfxPath);
    if (Session.archiveFile == NO_FILE) headerCorrupt();

    if (SfxConfig.stubCrc != 0)
        checkStubCrc(SfxConfig.archiveOffset, SfxConfig.stubCrc, SfxConfig.marker);

    // The inflater (ProgramInflater) and the buffers of ArchiveInput
    // and ExtractOutput are static arrays: they exist from the first
    // instruction and cannot be missing here.

    loadResourceBlock();

    if (Settings.spanned) requestDisk(1, true);
    readHeaderText();

    if (Settings.spanned || SfxConfig.endRecordOffset == 0) return;
    checkEndRecord();
}
