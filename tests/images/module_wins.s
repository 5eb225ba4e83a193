# Defines its own _fmillisecs: the module symbol must win over the command.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    call _fmillisecs
    mov edi, eax
    call __kvStrFromInt
    mov rdi, rax
    call _fdebuglog
    pop rbp
    ret
    .globl _fmillisecs
_fmillisecs:
    mov eax, 7
    ret
