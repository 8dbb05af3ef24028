/* Layout of the 32-bit stub. The linker's own layout gives read-only data a
   section of its own; every section is padded to the 512-byte file
   alignment, so constant data sharing the code's section keeps the stub
   within its size budget. Code and constants are both read-only; the
   import table keeps its own writable section, which every Windows loader
   fills in place. The few bytes of initialised writable data (the stream
   records' buffers, refill and flush) follow the import table in that
   section, whose last 512-byte block has room for them: a section of their
   own would add a whole block. Zero-filled data stays out of the file in
   .bss.
   Without the relocation section three section headers would fit into a
   header of 512 bytes, which leaves no room for the section header that the
   builder adds for the archive; the empty .spare section, which takes no
   room in the file, keeps the header at 1 KB. */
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
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The import directory ends in an empty entry. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    *(.data)
    *(SORT(.data$*))
  }
  .spare BLOCK(__section_alignment__) :
  {
    . = . + 4;
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
