// uint32_t body_range(body, const int32_t box[6], void** items): the number of the body's parts
// whose cells lie in box (lowest x, y, z, then highest x, y, z, bounds included), each of the
// eight octants asked with octree_range, size 256; with items, their part records too (room for
// the body's part count).
    .seh_proc game_body_range
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r12
    .seh_pushreg %r12
    push %r13
    .seh_pushreg %r13
    sub $0x50, %rsp
    .seh_stackalloc 0x50
    .seh_endprologue
    lea 0x3a8(%rcx), %rbx       // tree
    mov %rdx, %rsi              // box
    mov %r8, %rdi               // items
    movl $0, 0x48(%rsp)         // count
    xor %r12d, %r12d            // octant
    jmp 1f
    game_at 0x8d1b12
1:  movl $0x100, 0x30(%rsp)
    mov %r12d, %eax             // the octant's corner: -256 where its bit is clear, else 0
    and $1, %eax
    dec %eax
    and $-256, %eax
    mov %eax, 0x3c(%rsp)
    mov %r12d, %eax
    shr $1, %eax
    and $1, %eax
    dec %eax
    and $-256, %eax
    mov %eax, 0x40(%rsp)
    mov %r12d, %eax
    shr $2, %eax
    and $1, %eax
    dec %eax
    and $-256, %eax
    mov %eax, 0x44(%rsp)
    lea 0x3c(%rsp), %rax
    mov %rax, 0x28(%rsp)
    mov %rdi, 0x20(%rsp)
    lea 0x48(%rsp), %r9
    mov %rsi, %r8
    mov 8(%rbx,%r12,8), %rdx    // the octant's root
    mov %rbx, %rcx
    call game_octree_range
    inc %r12d
    cmp $8, %r12d
    jb 1b
    mov 0x48(%rsp), %eax
    add $0x50, %rsp
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbx
    ret
    .seh_endproc
