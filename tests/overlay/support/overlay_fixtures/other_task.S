# Overlay "other_task", which the game loads into the same slot later: a different function at
# the same entry (three times the sum of the words, also stored at out) and a tail of data.
#include "overlay_header.inc"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    OVERLAY_HEADER other_task
code:
    move  $v0, $zero
    beq   $a1, $zero, 2f
    nop
1:  lw    $t0, 0($a0)
    sll   $t1, $t0, 1
    addu  $t0, $t0, $t1
    addiu $a1, $a1, -1
    addu  $v0, $v0, $t0
    bne   $a1, $zero, 1b
    addiu $a0, $a0, 4
2:  sw    $v0, 0($a2)
    jr    $ra
    nop
hashed_end:
    .type tail_data, @object         # data, not code, for the instruction check
    .size tail_data, 8
tail_data:
    .ascii "TAIL"
    .word 0x12345678
    .balign 16                       # the linker pads the section to this
tail_end:
