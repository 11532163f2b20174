# A guest function whose delay slot holds a word the decoder does not know (opcode 28, which
# the guest processor lacks): the disassembler's check mode must refuse this program.
    .set noreorder
    .text
    .globl unknown_word
    .type unknown_word, @function
unknown_word:
    jr    $ra
    .word 0x70000002
    .size unknown_word, . - unknown_word
