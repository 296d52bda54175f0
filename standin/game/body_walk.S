// uint64_t body_walk(body, void (*visit)(void* context, void* part, const int32_t cell[3]),
// void* context, uint32_t* deepest): octree_whole over the whole tree (size 512, corner -256,
// -256, -256, level 0, the eight octant roots as its node): the number of the body's parts, visit
// called for each; *deepest (when not null) gets the deepest level that holds a part, 0 for none.
    .seh_proc game_body_walk
    sub $0x58, %rsp
    .seh_stackalloc 0x58
    .seh_endprologue
    test %r9, %r9
    jz 1f
    movl $0, (%r9)
1:  mov %r9, 0x38(%rsp)         // deepest
    movl $0, 0x30(%rsp)         // level
    movl $0x200, 0x28(%rsp)
    movl $-256, 0x48(%rsp)
    movl $-256, 0x4c(%rsp)
    movl $-256, 0x50(%rsp)
    lea 0x48(%rsp), %rax
    mov %rax, 0x20(%rsp)
    mov %r8, %r9                // context
    mov %rdx, %r8               // visit
    lea 0x3a8(%rcx), %rcx       // tree
    lea 8(%rcx), %rdx
    call game_octree_whole
    add $0x58, %rsp
    ret
    .seh_endproc
