# Import and export tables of test IOP modules, as the IOP's loader reads them.
        .set noreorder

# An import table: the stubs that follow are bound by (library, export index).
        .macro IRX_IMPORTS lib
        .section .text
        .align 2
        .word 0x41E00000
        .word 0
        .word 0x00000101
1:      .ascii "\lib"
        .fill 8 - (. - 1b), 1, 0
        .endm

        .macro IRX_STUB name, index
        .globl \name
        .type \name, @function
\name:
        jr $ra
        addiu $0, $0, \index
        .endm

        .macro IRX_IMPORTS_END
        .word 0
        .word 0
        .endm

# An export table for RegisterLibraryEntries: function n at +20 + 4 n.
        .macro IRX_EXPORTS sym, lib
        .section .data
        .align 2
        .globl \sym
\sym:
        .word 0x41C00000
        .word 0
        .word 0x00000101
1:      .ascii "\lib"
        .fill 8 - (. - 1b), 1, 0
        .endm

        .macro IRX_EXPORT func
        .word \func
        .endm

        .macro IRX_EXPORTS_END
        .word 0
        .endm
