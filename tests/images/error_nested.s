# Raises a runtime error two image routines deep, holding a string on the way:
# the error must unwind through compiled frames back to the runner.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    lea rdi, [rip + before]
    call __kvStrConst
    mov rdi, rax
    call _fdebuglog
    call _fouter
    lea rdi, [rip + after]
    call __kvStrConst
    mov rdi, rax
    call _fdebuglog
    pop rbp
    ret
_fouter:
    push rbp
    mov rbp, rsp
    sub rsp, 16
    call _finner
    leave
    ret
_finner:
    push rbp
    mov rbp, rsp
    lea rdi, [rip + message]
    call __kvStrConst
    mov rdi, rax
    call _fruntimeerror
    pop rbp
    ret
before:  .asciz "before"
after:   .asciz "after"
message: .asciz "boom"
