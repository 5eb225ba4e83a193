# Calls a command the runtime does not have.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    call _fnosuchcommand
    pop rbp
    ret
