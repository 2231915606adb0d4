/* The DOS image: the real-mode start-up first (it must lie within the first
   64 KB), then the 32-bit code and data, linked at 0 = the image's start.
   The loaded image ends at __image_end; the zeroed data and the stack follow
   in memory DOS gives the program (the MZ header's minimum allocation). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(entry16)
SECTIONS {
  . = 0;
  .text16 : { *(.text16) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  . = ALIGN(16);
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . += 0x4000;
    __stack_top = .;
  }
  __program_end = .;
  __program_paragraphs = (__program_end + 15) / 16;
  __extra_paragraphs = (__program_end - __image_end + 15) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
