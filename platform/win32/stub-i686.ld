/* Layout of the 32-bit stub: two sections, so that the executable headers
   fit into 512 bytes together with the section header that the builder adds
   for the archive (four would need 536). Every section is padded to the
   512-byte file alignment, so fewer sections also mean less padding.

   .text (read, execute): code, constants, the import table and the
   resources (the manifest). The loader makes the import address table
   writable while it fills it in and read-only again afterwards, as it does
   for programs that keep it among their constants.

   .data (read, write): the relocation table, then the zero-filled data,
   which takes no room in the file. The linker writes a section's zeros into
   the file and sets the resource and relocation directories only for
   sections of those names, so tools/finish_stub.py finishes the layout
   from the symbols below (it reads them from the link map).

   The import lookup table (a second copy of the import address table's
   initial values) is left out: a loader that finds none reads the names
   through the import address table itself. So are the 4-byte words that
   each function of an import library puts in .idata$7 only to draw its
   library's head into the link (the archive member is chosen before any
   section is placed); the library's name, in .idata$7 of its tail member
   (libNAMEt.o), stays. tools/check_stub.py reads every imported library's
   name back.

   The linker wants every address it relocates below the relocation table,
   so initialised writable data (which would follow it) is refused: such a
   variable must start zero-filled and be set at run time. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    /* The linker sets the import directories from these names. */
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The import directory ends in an empty entry. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(. - __image_base__);
    ".idata$5" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    KEEP (*:*t.o(.idata$7))
    . = ALIGN(4);
    __tolvar_rsrc_start__ = .;
    *(.rsrc)
    *(SORT(.rsrc$*))
    __tolvar_rsrc_end__ = .;
  }
  .data BLOCK(__section_alignment__) :
  {
    __tolvar_data_start__ = .;
    *(.data)
    *(SORT(.data$*))
    ASSERT(. == __tolvar_data_start__,
           "initialised writable data: make the variable zero-filled and set it at run time (see stub-i686.ld)");
    __tolvar_reloc_start__ = .;
    *(.reloc)
    __tolvar_reloc_end__ = .;
    . = ALIGN(4);
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.idata$4)
    *(.idata$7)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
}
