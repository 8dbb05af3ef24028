#include "extract/archive_file.h"

#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"

void closeArchiveFile() {
    if (Session.archiveFile == NO_FILE) return;
    platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
}

void openArchiveFile(const char* path, uint16_t disk) {
    closeArchiveFile();
    Session.diskNumber = disk;
    Session.archiveFile = platformOpenRead(path);
    if (Session.archiveFile == NO_FILE) headerCorrupt();
}
