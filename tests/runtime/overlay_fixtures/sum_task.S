# Overlay "sum_task" as the game would load it into the first overlay slot: the overlay header,
# then one function, then a tail word outside the hashed bytes.
#   unsigned sum_words(const unsigned* words, unsigned count, unsigned* out)
# returns the sum of the words and also stores it at out.
#include "overlay_header.inc"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    OVERLAY_HEADER sum_task
code:                                # word 16
    move  $v0, $zero
    beq   $a1, $zero, 2f
    nop
1:  lw    $t0, 0($a0)                # word 19
    addiu $a1, $a1, -1
    addu  $v0, $v0, $t0
    bne   $a1, $zero, 1b
    addiu $a0, $a0, 4
2:  sw    $v0, 0($a2)                # word 24
    jr    $ra
    nop
hashed_end:                          # word 27
    .word 0
    .balign 16                       # the linker pads the section to this
tail_end:
