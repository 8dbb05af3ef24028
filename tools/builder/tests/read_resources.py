#!/usr/bin/env python3
"""Prints a self-extractor's resources as pefile (an independent PE reader)
sees them, one fact a line, for the builder's tests:

    type TYPE NAME LANGUAGE SIZE       every leaf of the resource tree
    fixed FILEVERSION PRODUCTVERSION   VS_FIXEDFILEINFO, as A.B.C.D
    string KEY=VALUE                   the version resource's texts
    translation LANGUAGE CODEPAGE      its VarFileInfo
    manifest TEXT                      the manifest (type 24, name 1)
"""

import sys

import pefile


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main(path):
    pe = pefile.PE(path)
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                print("type", kind.id, name.id, language.id, language.data.struct.Size)
                if kind.id == 24 and name.id == 1:
                    data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                    print("manifest", data.decode("utf-8").strip())
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        fixed = pe.VS_FIXEDFILEINFO[0]
        print("fixed", version(fixed.FileVersionMS, fixed.FileVersionLS),
              version(fixed.ProductVersionMS, fixed.ProductVersionLS))
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                for key, value in table.entries.items():
                    print(f"string {key.decode()}={value.decode()}")
            for var in getattr(info, "Var", []):
                for value in var.entry.values():
                    print("translation", value)


if __name__ == "__main__":
    main(sys.argv[1])
