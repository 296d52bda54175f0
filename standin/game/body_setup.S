// The game's vehicle body set-up: void* body_setup(body, uint32_t id, void* owner,
// uint32_t flags) makes a body ready for parts: id at 0, owner at 8, flags at 16, and an empty
// octree object at body + 0x3a8 (its part count and the word after it 0, the eight octant roots
// after them null). Gives the body.
    .seh_proc game_body_setup
    mov %rcx, 8(%rsp)
    push %rbp
    .seh_pushreg %rbp
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r14
    .seh_pushreg %r14
    .seh_endprologue
    mov %rcx, %rbx
    mov %edx, (%rbx)
    mov %r8, 8(%rbx)
    mov %r9d, 16(%rbx)
    lea 0x3b0(%rbx), %rdi       // the octant roots
    xor %eax, %eax
    mov $8, %ecx
    rep stosq
    xor %r14d, %r14d
    mov %rbx, %rcx
    jmp 1f
    game_at 0x49a564
1:  mov %r14d, 0x3a8(%rcx)
    mov %r14d, 0x3ac(%rcx)
    mov %rcx, %rax
    pop %r14
    pop %rdi
    pop %rsi
    pop %rbx
    pop %rbp
    ret
    .seh_endproc
