# Start symbol of our guest programs: the kernel enters here with the thread's arguments in
# a0/a1 and a return address that ends the thread; main's result is returned in v0.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    jal   main
    nop
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .size _start, . - _start
