// Spanned archives: one archive cut into consecutive pieces, one piece per
// removable disk, each disk known by its volume label ("PKBACK#" and the disk
// number). requestDisk makes sure the wanted disk is in the drive, asking the
// user as often as needed, and opens the piece on it. A run asks for the last
// disk first (it holds the central directory), then for the disk each entry
// begins on; the readers of entry data and of the directory ask for the next
// disk when the current piece runs out, so reading runs on from the end of
// one piece into the start of the next.
#pragma once

#include "base/types.h"

constexpr uint32_t VOLUME_LABEL_CAPACITY = 32;
// readDiskNumber's answer when the drive holds no disk of the set.
constexpr uint32_t NO_DISK = 0xFFFFFFFFu;

// The disk number in the volume label of the drive (its letter), or NO_DISK.
uint32_t readDiskNumber(char drive);
// Returns when disk `wanted` is in the drive and its piece is open in
// Session.archiveFile at its first byte; exeName picks the piece's extension
// (".EXE" rather than ".ZIP"). Aborts with code 2 when the user gives up.
void requestDisk(uint16_t wanted, bool exeName);
// requestDisk for the disk after the one last accepted.
void requestNextDisk(bool exeName);
