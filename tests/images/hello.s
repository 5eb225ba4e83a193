# Builds strings, joins them, converts numbers both ways and logs the results.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    push rbx
    sub rsp, 8
    # "Hello, " + "world"
    lea rdi, [rip + hello]
    call __kvStrConst
    mov rbx, rax
    lea rdi, [rip + world]
    call __kvStrConst
    mov rdi, rbx
    mov rsi, rax
    call __kvStrConcat
    mov rdi, rax
    call _fdebuglog
    # Str(Sqr(16.0))
    movss xmm0, dword ptr [rip + sixteen]
    call _fsqr
    call __kvStrFromFloat
    mov rdi, rax
    call _fdebuglog
    # Str(Int("  -42abc") * 2)
    lea rdi, [rip + number]
    call __kvStrConst
    mov rdi, rax
    call __kvStrToInt
    lea edi, [rax + rax]
    call __kvStrFromInt
    mov rdi, rax
    call _fdebuglog
    # Str(Float("2.5") + 0.25)
    lea rdi, [rip + twohalf]
    call __kvStrConst
    mov rdi, rax
    call __kvStrToFloat
    addss xmm0, dword ptr [rip + quarter]
    call __kvStrFromFloat
    mov rdi, rax
    call _fdebuglog
    # the program's own argument text
    call _fcommandline
    mov rdi, rax
    call _fdebuglog
    add rsp, 8
    pop rbx
    pop rbp
    ret
hello:   .asciz "Hello, "
world:   .asciz "world"
number:  .asciz "  -42abc"
twohalf: .asciz "2.5"
    .p2align 2
sixteen: .float 16.0
quarter: .float 0.25
