// The game's vehicle body teardown: void body_teardown(body, a, b, c) frees the nodes of the
// body's octree (tree_clear); the part records and the body itself belong to the caller. a, b and
// c are not used here.
    .seh_proc game_body_teardown
    mov %rcx, 8(%rsp)
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    sub $0x30, %rsp
    .seh_stackalloc 0x30
    .seh_endprologue
    mov %rcx, %rbx
    jmp 1f
    game_at 0x4bd138
1:  lea 0x3a8(%rbx), %rcx
    call game_tree_clear
    add $0x30, %rsp
    pop %rdi
    pop %rsi
    pop %rbx
    ret
    .seh_endproc
