/* Links a test IOP module (IRX) at 0: one loadable segment and the IOP module header
   (start function and gp, relative to the load address). The sections whose relocation
   tables would not apply to the loaded image are discarded. */
ENTRY(_start)
PHDRS { iopmod 0x70000080; image PT_LOAD; }
SECTIONS {
  . = 0;
  .text : { *(.text .text.*) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .data : { *(.data .data.*) } :image
  _gp = ALIGN(16) + 0x7FF0;
  .bss : { *(.bss .bss.*) *(COMMON) } :image
  .iopmod 0 (INFO) : { LONG(0xFFFFFFFF) LONG(_start) LONG(_gp) LONG(0) LONG(0) LONG(0) } :iopmod
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}
