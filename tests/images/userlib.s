# Imports kv_triple from a user library and a function from a library that
# does not exist; calls the first, then the second.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    lea rdi, [rip + __LIBS]
    call __kvLoadLibs
    mov edi, 5
    call qword ptr [rip + _fkv_triple]
    mov edi, eax
    call __kvStrFromInt
    mov rdi, rax
    call _fdebuglog
    call qword ptr [rip + _fnofunc]
    pop rbp
    ret
    .globl __LIBS
__LIBS:
    .asciz "libkvuserlib.so"
    .asciz "kv_triple"
    .long _fkv_triple
    .byte 0
    .asciz "libkvnosuchlib.so"
    .asciz "nofunc"
    .long _fnofunc
    .byte 0
    .byte 0
    .p2align 3
_fkv_triple: .quad 0
_fnofunc:    .quad 0
