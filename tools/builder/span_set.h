// A spanned set: the archive cut into pieces, one per removable disk, each
// disk known by its volume label "PKBACK# 001", "PKBACK# 002", ... The
// self-extractor reads the pieces front to back and moves to the next disk
// whenever a piece runs out, but only entry data flows on from one piece into
// the next: a signature or a local header (with its name, extra field and
// encryption header) that does not fit whole at the end of a piece is read
// afresh from the start of the next piece. So a piece ends early rather than
// cut such a record, and a data descriptor stays with the last byte of its
// entry's data (the reader steps over it without changing disks).
//
// The pieces form a split archive as other tools know it: a split marker
// first, every central-directory header naming the disk of its local header
// and the offset within that disk's piece, the end record naming the disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/sfx_builder.h"

struct SpanOptions {
    // Largest piece per disk; the last size holds for every further disk.
    // Disk 1 with .ZIP pieces also holds the program: its piece gets the
    // size less the program's.
    std::vector<uint32_t> pieceSizes;
    // Pieces named after the program with ".EXE", disk 1's piece being the
    // program itself; otherwise ".ZIP" pieces and a program without archive.
    bool exePieces = false;
};

struct SpanFile {
    std::string name; // file name on its disk
    std::vector<uint8_t> bytes;
};

struct SpanDisk {
    std::string label;           // "PKBACK# 001"
    std::vector<SpanFile> files; // the program (disk 1) and the piece
};

struct SpannedSet {
    std::vector<SpanDisk> disks;
    SfxLayout layout; // of the program on disk 1
};

// The volume label of disk number (from 1).
std::string spanDiskLabel(unsigned number);

// The set for the program named programName (its file name, e.g. SETUP.EXE).
// Throws BuildError when a record cannot fit on a disk.
SpannedSet buildSpannedSet(const std::vector<uint8_t>& stub, const ZipArchive& archive, const SfxSettings& settings,
                           const SpanOptions& span, const std::string& programName,
                           std::vector<std::string>* warnings);
