// void tree_clear(tree): clears each of the eight octants of a vehicle octree, size 256.
    .seh_proc game_tree_clear
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    sub $0x20, %rsp
    .seh_stackalloc 0x20
    .seh_endprologue
    mov %rcx, %rsi
    xor %ebx, %ebx
    jmp 1f
    game_at 0x8d1d70
1:  mov $0x100, %r8d
    lea 8(%rsi,%rbx,8), %rdx
    mov %rsi, %rcx
    call game_octree_clear
    inc %ebx
    cmp $8, %ebx
    jb 1b
    add $0x20, %rsp
    pop %rdi
    pop %rsi
    pop %rbx
    ret
    .seh_endproc
