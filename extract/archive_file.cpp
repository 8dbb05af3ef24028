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

int32_t readArchiveFile(void* target, uint32_t count) {
    return platformRead(Session.archiveFile, target, count);
}

int32_t seekArchiveFile(int32_t offset, SeekOrigin origin) {
    return platformSeek(Session.archiveFile, offset, origin);
}

__attribute__((noinline)) int32_t readFileAt(FileHandle file, uint32_t offset, void* target, uint32_t count) {
    if (offset > SEEK_LIMIT || platformSeek(file, int32_t(offset), SEEK_FROM_START) != int32_t(offset)) return -1;
    return platformRead(file, target, count);
}

int32_t readArchiveFileAt(uint32_t offset, void* target, uint32_t count) {
    return readFileAt(Session.archiveFile, offset, target, count);
}
