# A small little-endian MIPS executable for the loader tests: code at the game's entry
# address and a data word the tests look for.
        .set noreorder
        .text
        .globl ENTRYPOINT
        .type ENTRYPOINT, @function
        .org 8
ENTRYPOINT:
        lui   $v0, 0x1234
        jr    $ra
        ori   $v0, $v0, 0x5678
        .size ENTRYPOINT, . - ENTRYPOINT

        .data
        .globl marker_word
        .type marker_word, @object
marker_word:
        .word 0xC0FFEE42
        .size marker_word, 4
