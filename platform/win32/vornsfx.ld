/* Linker script of vornsfx.exe.
   Every section of the file takes a whole number of 512-byte units, so a
   small section costs up to 511 bytes of padding. Here the read-only data
   goes with the code, and the writable data with the import table (the
   loader writes the import addresses), leaving four sections: code, data
   (under the name .idata), zero-filled data (no room in the file) and
   resources (which Windows finds under the name .rsrc); the fifth, the base
   relocations, pe_trim folds into the resources. The program has no
   start-up code, so nothing of the constructor lists, TLS or runtime
   relocations is needed. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  /* The import table and the writable data, in one section. The linker
     points the import directory at the start of a section named .idata,
     so the import table comes first, in the order the linker expects. (It
     could point at symbols named .idata$2 and so on instead, defined here;
     but then it takes the import thunks' references to .idata$5 for those
     absolute symbols and leaves them out of the base relocations.) */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    KEEP (SORT(*)(.idata$5))
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    *(.data)
    *(.data2)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /* The base relocations, last: pe_trim moves them into .rsrc, which
     changes no address outside the resources. */
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
