# An empty user-library block (a lone zero byte) and a stats report.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    lea rdi, [rip + __LIBS]
    call __kvLoadLibs
    call _fruntimestats
    pop rbp
    ret
    .globl __LIBS
__LIBS:
    .byte 0
