// What the self-extractor refuses at run time about one entry, refused by the
// builder before it writes a program: the stub's own name rules
// (extract/safe_names) on every name a reader may take for the entry, the
// Unicode Path fields as the stub reads them (extract/extra_fields), and the
// entry's data against the sizes and CRC its headers declare. The rules are
// the stub's code, linked in, so the two cannot drift apart.
#pragma once

#include <string>

#include "tools/builder/zip_archive.h"

// The name as a message shows it, in quotes: control characters (a NUL or a
// line break that would cut the message or pass off made-up lines) as '?'.
std::string shownName(const std::string& name);

// Throws BuildError naming the entry (`what`) and the rule when the stub
// would refuse `name` as it stands.
void checkNameRules(const std::string& what, const std::string& name);

// The names the entry's records give it: the stored name and, in the central
// record and in the local one, a Unicode Path field whose CRC matches (the
// name the stub writes). Throws BuildError when one breaks a rule, is no
// valid UTF-8 where UTF-8 is declared, or when the readers would take the
// name differently: a NUL inside it, or two Unicode Path fields.
void checkEntryNames(const ZipEntry& entry);

// The entry's data must make exactly the uncompressed size its headers
// declare, with their CRC-32, as the stub checks while it writes the file;
// Deflate data must be a whole stream, since the stub writes nothing of one
// that breaks off or turns out damaged.
// Folders, whose data is never written, and encrypted entries, which the
// builder cannot decrypt, are checked only for what their sizes alone show.
void checkEntryData(const ZipEntry& entry);
