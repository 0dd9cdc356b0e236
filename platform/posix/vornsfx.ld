/* Linker script of the stand-in program (x86-64, position-dependent, no
   C library start-up files, no constructors or exception tables).

   Two loadable segments: the headers, the dynamic linking tables, code and
   read-only data; then the writable data. The global offset table comes
   last among the writable sections that have contents: the linker fills it
   with zeroes (the dynamic linker writes every slot), so tools/elf_trim can
   leave it out of the file, as zero-filled memory like .bss.

   The program headers are the ones the system needs, without PT_PHDR: the
   dynamic linker wants it only to find where a position-independent
   program was loaded. PT_GNU_STACK keeps the stack non-executable. */
OUTPUT_FORMAT("elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_start)

PHDRS
{
  interp  PT_INTERP;
  text    PT_LOAD FILEHDR PHDRS FLAGS(5);
  data    PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(6);
  stack   PT_GNU_STACK FLAGS(6);
}

SECTIONS
{
  . = 0x400000 + SIZEOF_HEADERS;
  .interp   : { *(.interp) } :text :interp
  .gnu.hash : { *(.gnu.hash) } :text
  .dynsym   : { *(.dynsym) }
  .dynstr   : { *(.dynstr) }
  .gnu.version   : { *(.gnu.version) }
  .gnu.version_r : { *(.gnu.version_r) }
  .rela.dyn : { *(.rela.*) }
  .text :
  {
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.exit .text.exit.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(SORT(.text.sorted.*))
    *(.text .text.*)
  }
  .rodata   : { *(.rodata .rodata.*) }

  /* The writable segment starts on the next page, at the same offset
     within the page as in the file: no padding in the file. */
  . = ALIGN(CONSTANT(MAXPAGESIZE)) + (. & (CONSTANT(MAXPAGESIZE) - 1));
  .data.rel.ro : { *(.data.rel.ro.local*) *(.data.rel.ro .data.rel.ro.*) } :data
  .got.plt  : { *(.got.plt) *(.igot.plt) }
  .data     : { *(.data .data.*) }
  /* Just before the global offset table, so that the entries elf_trim
     drops from it leave the file with the table. */
  .dynamic  : { *(.dynamic) } :data :dynamic
  .got      : { *(.got) *(.igot) } :data
  .bss      : { *(.dynbss) *(.bss .bss.*) *(COMMON) }

  /DISCARD/ : { *(.note.*) *(.eh_frame*) *(.comment) *(.gnu_debuglink) *(.gnu.lto_*) }
}
