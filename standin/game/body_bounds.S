// uint32_t body_bounds(body, int32_t box[6]): the number of the body's parts that one
// octree_bounds over the whole tree (size 512, corner -256, -256, -256) takes in; box is the
// smallest box holding their cells (lowest x, y, z, then highest x, y, z), unchanged when there is
// none. The eight octant roots serve as the node of the whole cube.
    .seh_proc game_body_bounds
    push %rbp
    .seh_pushreg %rbp
    sub $0xc0, %rsp
    .seh_stackalloc 0xc0
    .seh_endprologue
    lea 0xb0(%rsp), %rbp
    movl $0, -0x70(%rbp)        // count
    lea 0x3a8(%rcx), %rcx       // tree
    mov %rdx, 0x20(%rsp)
    lea 8(%rcx), %rdx
    mov $0x200, %r9d
    lea -0x70(%rbp), %rax
    mov %rax, 0x28(%rsp)
    jmp 1f
    game_at 0x4c3387
1:  movl $-256, -0x80(%rbp)
    movl $-256, -0x7c(%rbp)
    movl $-256, -0x78(%rbp)
    lea -0x80(%rbp), %r8
    call game_octree_bounds
    mov -0x70(%rbp), %eax
    add $0xc0, %rsp
    pop %rbp
    ret
    .seh_endproc
