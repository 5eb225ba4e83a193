# A custom type with an int and a string field: creates three objects,
# deletes the middle one inside an each-loop and prints the rest.
    .intel_syntax noprefix
    .text
    .globl __MAIN
__MAIN:
    push rbp
    mov rbp, rsp
    push rbx
    push r12
    mov r12d, 1
1:  lea rdi, [rip + _tthing]
    call __kvObjNew
    mov rbx, rax
    mov rdi, [rbx]
    mov dword ptr [rdi], r12d          # field 0 = r12
    mov edi, r12d
    call __kvStrFromInt
    mov rdi, [rbx]
    mov [rdi + 8], rax                 # field 1 = Str(r12)
    inc r12d
    cmp r12d, 4
    jne 1b
    # For t = Each thing: If t\n = 2 Then Delete t
    lea rdi, [rip + _vt]
    lea rsi, [rip + _tthing]
    call __kvObjEachFirst
2:  test eax, eax
    jz 3f
    mov rax, [rip + _vt]
    mov rdi, [rax]
    cmp dword ptr [rdi], 2
    jne 4f
    mov rdi, rax
    call __kvObjDelete
4:  lea rdi, [rip + _vt]
    call __kvObjEachNext
    jmp 2b
3:  # For t = Each thing: DebugLog Str(t)
    lea rdi, [rip + _vt]
    lea rsi, [rip + _tthing]
    call __kvObjEachFirst
5:  test eax, eax
    jz 6f
    mov rdi, [rip + _vt]
    call __kvObjToStr
    mov rdi, rax
    call _fdebuglog
    lea rdi, [rip + _vt]
    call __kvObjEachNext
    jmp 5b
6:  pop r12
    pop rbx
    pop rbp
    ret
    .p2align 3
_vt: .quad 0
    .globl _tthing
_tthing:
    .quad 5
    # live-list sentinel: fields, next, prev, type, refcount
    .quad 0
    .long _tthing + 8, 0
    .long _tthing + 8, 0
    .quad 0, -1
    # free-list sentinel
    .quad 0
    .long _tthing + 48, 0
    .long _tthing + 48, 0
    .quad 0, -1
    .quad 2
    .long __kvIntType
    .long 0
    .long __kvStrType
    .long 0
