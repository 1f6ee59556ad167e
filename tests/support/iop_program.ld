/* Places a test program for the IOP at 0x10000 of IOP RAM as one loadable segment. */
ENTRY(t_arith)
PHDRS { image PT_LOAD; }
SECTIONS {
  . = 0x10000;
  .text : { *(.text .text.*) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .data : { *(.data .data.*) } :image
  .bss : { *(.bss .bss.*) *(COMMON) } :image
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
