# Hand-written code for the program-analysis rules. Every label the tests look at is global so
# that the symbol list gives its address.
    .set noreorder
    .set noat
    .text
    .globl _start, func_a, mid_target, twice_called, materialize, pointed, pointed_ra
    .globl tail_caller, jumper, jumper_label, jr_only, dead_after_jr, branch_past_jr, reached
    .globl straight, shared_a, shared_b, shared_tail, calls_indirect, data_fn, after_ret, not_fn
    .globl track_ops, via_ori, via_loaded

_start:
    jal   func_a
    nop
    jal   mid_target
    nop
    jal   twice_called
    nop
    jal   twice_called
    nop
    jal   materialize
    nop
    jal   tail_caller
    nop
    jal   jumper
    nop
    jal   jr_only
    nop
    jal   branch_past_jr
    nop
    jal   straight
    nop
    jal   shared_a
    nop
    jal   shared_b
    nop
    jal   calls_indirect
    nop
    jal   track_ops
    nop
    jr    $ra
    nop

# A jal lands in the middle: the walk of func_a stops there.
func_a:
    addiu $t0, $t0, 1
    addiu $t0, $t0, 2
mid_target:
    addiu $t0, $t0, 3
    jr    $ra
    nop

# Also built in a register and stored in data: the first reason is the jal.
twice_called:
    jr    $ra
    addiu $v0, $zero, 7

# An address inside code, one in data, and one built in ra.
materialize:
    lui   $a0, %hi(pointed)
    addiu $a0, $a0, %lo(pointed)
    lui   $a1, %hi(data_words)
    addiu $a1, $a1, %lo(data_words)
    lui   $a2, %hi(twice_called)
    addiu $a2, $a2, %lo(twice_called)
    lui   $ra, %hi(pointed_ra)
    addiu $ra, $ra, %lo(pointed_ra)
    jr    $ra
    nop
pointed:
    jr    $ra
    nop
    addiu $t1, $t1, 1
pointed_ra:
    addiu $v0, $zero, 1
    jr    $ra
    nop

# A j to another function's entry is a tail call; a j to a plain address is a block.
tail_caller:
    addiu $t0, $t0, 1
    j     func_a
    nop
jumper:
    addiu $t0, $t0, 1
    j     jumper_label
    nop
    addiu $t0, $t0, 9
jumper_label:
    jr    $ra
    nop

# Code after a jr is not part of the function unless a branch reaches it.
jr_only:
    addiu $v0, $zero, 1
    jr    $ra
    nop
dead_after_jr:
    addiu $v0, $zero, 2
    jr    $ra
    nop
branch_past_jr:
    beq   $a0, $zero, reached
    nop
    jr    $ra
    nop
reached:
    addiu $v0, $zero, 3
    jr    $ra
    nop

# Twenty straight-line instructions.
straight:
    .rept 18
    addiu $t0, $t0, 1
    .endr
    jr    $ra
    nop

# Two functions branching to one tail.
shared_a:
    bne   $a0, $zero, shared_tail
    nop
    jr    $ra
    nop
shared_b:
    bne   $a1, $zero, shared_tail
    nop
    jr    $ra
    nop
shared_tail:
    jr    $ra
    addiu $v0, $zero, 5

calls_indirect:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    jalr  $a0
    nop
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16

# An address completed with ori is found; one whose register a load replaced is not.
track_ops:
    lui   $t0, %hi(via_ori)
    ori   $t0, $t0, %lo(via_ori)
    lui   $t3, %hi(via_loaded)
    lw    $t3, 0($sp)
    addiu $t3, $t3, %lo(via_loaded)
    jr    $ra
    nop
via_ori:
    jr    $ra
    nop
via_loaded:
    jr    $ra
    nop

# Reached only through data: one with a stack frame, one right after a return.
    addiu $t0, $t0, 1
    addiu $t0, $t0, 1
not_fn:
    addiu $t0, $t0, 1
    jr    $ra
    nop
after_ret:
    jr    $ra
    addiu $v0, $zero, 9
data_fn:
    addiu $sp, $sp, -8
    jr    $ra
    addiu $sp, $sp, 8

    .data
    .globl data_words
data_words:
    .word data_fn, after_ret, not_fn, twice_called, 0x12345678
