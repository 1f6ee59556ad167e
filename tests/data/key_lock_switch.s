# The key-lock command's two area switches as a compiler lays them out, for the tests that
# tell the lock lists apart from the game's code: the switch on the area jumps through a table
# in read-only data (branch 5 at 0x01937000, areas 36-47; branch 1 at 0x01937030, areas 0-10),
# one block per list, the areas without a list sharing the default block. Every block ends in
# the shared code that switches the part on (.Lon) or in the function's end (.Lend).
# Registers: s0 lock, s1 area, s2 branch, s3 the part's record.
        .set noreorder
        .set noat
        .equ  ssTrigCheckEvent, 0x018D9100

        # v0 = event flag \n (global scope, bank 0)
        .macro FLAG n
        li    $a1, 1
        move  $a2, $zero
        jal   ssTrigCheckEvent
        li    $a0, \n
        .endm
        # lock \lock switches on unless flag \flag; another lock goes on at \next
        .macro UNLESS lock, flag, next
        li    $v0, \lock
        bne   $s0, $v0, \next
        nop
        FLAG  \flag
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
        .endm

        # lock \lock switches on at the first of flags \f1, \f2 that is clear; another lock at \next
        .macro UNLESS2 lock, f1, f2, next
        li    $v0, \lock
        bne   $s0, $v0, \next
        nop
        FLAG  \f1
        beqz  $v0, .Lon
        nop
        FLAG  \f2
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
        .endm
        # lock \lock switches on when flag \f1 is set and \f2 clear; another lock at \next
        .macro IF_AND_NOT lock, f1, f2, next
        li    $v0, \lock
        bne   $s0, $v0, \next
        nop
        FLAG  \f1
        beqz  $v0, .Lend
        nop
        FLAG  \f2
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
        .endm
        # lock -1 switches on, any other lock nothing
        .macro ALWAYS_MINUS1
        li    $v0, -1
        beq   $s0, $v0, .Lon
        nop
        b     .Lend
        nop
        .endm

        .text
        .globl tnXcmd_Key_Lock
        .type tnXcmd_Key_Lock, @function
tnXcmd_Key_Lock:
        addiu $sp, $sp, -48
        sw    $ra, 32($sp)
        sw    $s0, 0($sp)
        sw    $s1, 4($sp)
        sw    $s2, 8($sp)
        sw    $s3, 12($sp)
        li    $v0, 1
        beq   $s2, $v0, .Lbranch1
        li    $v0, 5
        bne   $s2, $v0, .Lend
        addiu $v0, $s1, -36
        sltiu $v1, $v0, 12
        beqz  $v1, .Lend
        sll   $v0, $v0, 2
        lui   $at, %hi(.Lareas5)
        addu  $at, $at, $v0
        lw    $v0, %lo(.Lareas5)($at)
        jr    $v0
        nop
.Lbranch1:
        sltiu $v1, $s1, 11
        beqz  $v1, .Lend
        sll   $v0, $s1, 2
        lui   $at, %hi(.Lareas1)
        addu  $at, $at, $v0
        lw    $v0, %lo(.Lareas1)($at)
        jr    $v0
        nop

# A: 19, 8, 6, 3, -1 always (a compare tree: 8, then below 9 or above)
.LA:    li    $v0, 8
        beq   $s0, $v0, .Lon
        slti  $v0, $s0, 9
        beqz  $v0, 1f
        li    $v0, 3
        beq   $s0, $v0, .Lon
        li    $v0, 6
        beq   $s0, $v0, .Lon
        li    $v0, -1
        beq   $s0, $v0, .Lon
        nop
        b     .Lend
        nop
1:      li    $v0, 19
        beq   $s0, $v0, .Lon
        nop
        j     .Lend
        nop
# B: 16 unless 1348; 18, 17, 9, 2, -1 always (17-18 as a range, -1 as lock + 1 == 0)
.LB:    li    $v0, 16
        beq   $s0, $v0, 1f
        addiu $v0, $s0, -17
        sltiu $v0, $v0, 2
        bnez  $v0, .Lon
        li    $v0, 9
        beq   $s0, $v0, .Lon
        li    $v0, 2
        beq   $s0, $v0, .Lon
        addiu $v0, $s0, 1
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
1:      FLAG  1348
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
# C: -1 always
.LC:    ALWAYS_MINUS1
# D: 39 unless 1334; 0 unless 1351
.LD:    UNLESS 39, 1334, 1f
1:      bnez  $s0, .Lend
        nop
        FLAG  1351
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
# E: 50 unless 1345
.LE:    UNLESS 50, 1345, .Lend
# F: 55 unless 1346; 54 unless 1120
.LF:    UNLESS 55, 1346, 1f
1:      UNLESS 54, 1120, .Lend
# G: 34 unless 1366
.LG:    UNLESS 34, 1366, .Lend
# H: 34 unless 1352; 45 unless 1315; 41, -1 always
.LH:    UNLESS 34, 1352, 1f
1:      ori   $v0, $zero, 45
        bne   $s0, $v0, 2f
        nop
        FLAG  1315
        beqz  $v0, .Lon
        nop
        j     .Lend
        nop
2:      li    $v0, 41
        beq   $s0, $v0, .Lon
        li    $v0, -1
        beq   $s0, $v0, .Lon
        nop
        b     .Lend
        nop
# I: 58 unless 1482; 49, -1 always
.LI:    UNLESS 58, 1482, 1f
1:      li    $v0, 49
        beq   $s0, $v0, .Lon
        li    $v0, -1
        beq   $s0, $v0, .Lon
        nop
        b     .Lend
        nop
# J: -1 always, as lock + 1 == 0
.LJ:    addiu $v0, $s0, 1
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop

# K: 9 unless 1227 and 1221 and 1223; -2 unless 1477; -1 always
.LK:    li    $v0, 9
        bne   $s0, $v0, 1f
        nop
        FLAG  1227
        beqz  $v0, .Lon
        nop
        FLAG  1221
        beqz  $v0, .Lon
        nop
        FLAG  1223
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
1:      UNLESS -2, 1477, 2f
2:      ALWAYS_MINUS1
# L: -2 unless 1477; -1 always
.LL:    UNLESS -2, 1477, 1f
1:      ALWAYS_MINUS1
# M: 28 unless 1526; -1 always
.LM:    UNLESS 28, 1526, 1f
1:      ALWAYS_MINUS1
# N: 23 unless 1233 and 1231; 19 unless 1500; -1 always
.LN:    UNLESS2 23, 1233, 1231, 1f
1:      UNLESS 19, 1500, 2f
2:      ALWAYS_MINUS1
# O: 19 unless 1500; -1 always
.LO:    UNLESS 19, 1500, 1f
1:      ALWAYS_MINUS1
# P: 23 unless 1233 and 1231; 14 if 1529 and not 1229; -1 always
.LP:    UNLESS2 23, 1233, 1231, 1f
1:      IF_AND_NOT 14, 1529, 1229, 2f
2:      ALWAYS_MINUS1
# Q: 14 if 1529 and not 1229; -1 always
.LQ:    IF_AND_NOT 14, 1529, 1229, 1f
1:      ALWAYS_MINUS1
# R: -3 unless 1489; -2 unless 1490; -1 always (a compare tree below -2)
.LR:    slti  $v0, $s0, -2
        beqz  $v0, 1f
        li    $v0, -3
        bne   $s0, $v0, .Lend
        nop
        FLAG  1489
        beqz  $v0, .Lon
        nop
        b     .Lend
        nop
1:      UNLESS -2, 1490, 2f
2:      ALWAYS_MINUS1
# S: 29 unless 1471; -1 always
.LS:    UNLESS 29, 1471, 1f
1:      ALWAYS_MINUS1
# No list: lock 5 unless 1600; -1 always
.Lother:
        UNLESS 5, 1600, 1f
1:      ALWAYS_MINUS1
# Lists M and S at once: one block that two lists fit alike
.Ltie:  UNLESS 28, 1526, 1f
1:      UNLESS 29, 1471, 2f
2:      ALWAYS_MINUS1

# The part switched on: bit 0 of its enable word cleared.
.Lon:   lw    $v0, 16($s3)
        li    $v1, -2
        and   $v0, $v0, $v1
        sw    $v0, 16($s3)
.Lend:  lw    $ra, 32($sp)
        lw    $s0, 0($sp)
        lw    $s1, 4($sp)
        lw    $s2, 8($sp)
        lw    $s3, 12($sp)
        li    $v0, 1
        jr    $ra
        addiu $sp, $sp, 48
        .size tnXcmd_Key_Lock, . - tnXcmd_Key_Lock

# Another function with list E's code: its address is code, but not the command's.
        .globl other_function
        .type other_function, @function
other_function:
        UNLESS 50, 1345, .Lother_end
.Lother_end:
        jr    $ra
        nop
        .size other_function, . - other_function

        .section .rodata
        .globl key_lock_tables
        .type key_lock_tables, @object
key_lock_tables:
.Lareas5:
        .word .LK, .LL, .LM, .LN, .LO, .LP, .LQ, .LR, .LS, .Lend, .Lother, .Ltie
.Lareas1:
        .word .LA, .LB, .LC, .LD, .LE, .LF, .LG, .LH, .LI, .LJ, .Lend
        .size key_lock_tables, . - key_lock_tables
