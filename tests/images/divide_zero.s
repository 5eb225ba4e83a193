# Divides an integer by zero in compiled code.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    mov eax, 7
    xor ecx, ecx
    cdq
    idiv ecx
    pop rbp
    ret
