# Overlay "sum_task" as the game would load it into the first overlay slot: the overlay header,
# then one function, then a tail word outside the hashed bytes.
#   unsigned sum_words(const unsigned* words, unsigned count, unsigned* out)
# returns the sum of the words, stores it at out[0] and twice the sum as a float at out[1].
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
    mtc1  $v0, $f0
    cvt.s.w $f0, $f0
    add.s $f0, $f0, $f0
    swc1  $f0, 4($a2)
    jr    $ra                        # word 29
    nop
hashed_end:                          # word 27
    .word 0
    .balign 16                       # the linker pads the section to this
tail_end:
