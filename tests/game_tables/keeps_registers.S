# int call_keeps_registers(void* fn, void* arg): calls fn(arg) with a marker in every register
# the Windows x64 convention makes a function keep; 1 when each marker and the stack pointer are
# as before the call, 0 otherwise.
    .text
    .globl call_keeps_registers
    .seh_proc call_keeps_registers
call_keeps_registers:
    push %rbx
    .seh_pushreg %rbx
    push %rbp
    .seh_pushreg %rbp
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r12
    .seh_pushreg %r12
    push %r13
    .seh_pushreg %r13
    push %r14
    .seh_pushreg %r14
    push %r15
    .seh_pushreg %r15
    sub $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    mov %rsp, 32(%rsp)
    mov %rcx, %rax
    mov %rdx, %rcx
    movabs $0x6b65707401010101, %rbx
    lea 1(%rbx), %rbp
    lea 2(%rbx), %rsi
    lea 3(%rbx), %rdi
    lea 4(%rbx), %r12
    lea 5(%rbx), %r13
    lea 6(%rbx), %r14
    lea 7(%rbx), %r15
    call *%rax
    xor %eax, %eax
    cmp %rsp, 32(%rsp)
    jne 1f
    movabs $0x6b65707401010101, %rcx
    cmp %rcx, %rbx
    jne 1f
    inc %rcx
    cmp %rcx, %rbp
    jne 1f
    inc %rcx
    cmp %rcx, %rsi
    jne 1f
    inc %rcx
    cmp %rcx, %rdi
    jne 1f
    inc %rcx
    cmp %rcx, %r12
    jne 1f
    inc %rcx
    cmp %rcx, %r13
    jne 1f
    inc %rcx
    cmp %rcx, %r14
    jne 1f
    inc %rcx
    cmp %rcx, %r15
    jne 1f
    mov $1, %eax
1:  add $40, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbp
    pop %rbx
    ret
    .seh_endproc
