// The vehicle octree's clear: void octree_clear(tree, node** root, int32_t size) frees the node
// *root and everything below it and clears the pointer; the tree's part count drops by the items
// that were stored there (the items themselves belong to the caller). One call per child, from
// here.
    .seh_proc game_octree_clear
    mov %rbx, 8(%rsp)
    mov %rbp, 0x10(%rsp)
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r12
    .seh_pushreg %r12
    sub $0x20, %rsp
    .seh_stackalloc 0x20
    .seh_savereg %rbx, 0x40
    .seh_savereg %rbp, 0x48
    .seh_endprologue
    mov %rcx, %rsi              // tree
    mov %rdx, %rdi              // root
    game_at 0x8ec388
    {load} mov %r8d, %ebp       // size
    mov (%rdi), %r12            // node
    test %r12, %r12
    jz 9f
    cmp $1, %ebp
    jle 5f
    shr $1, %ebp                // half
    xor %ebx, %ebx
1:  mov %rsi, %rcx
    lea (%r12,%rbx,8), %rdx
    mov %ebp, %r8d
    call game_octree_clear
    inc %ebx
    cmp $8, %ebx
    jb 1b
    jmp 6f
5:  cmpq $0, (%r12)             // one cell: an item goes from the count
    je 6f
    decl (%rsi)
6:  movq $0, (%rdi)
    mov %r12, %rcx
    call game_octree_node_free
9:  add $0x20, %rsp
    pop %r12
    pop %rdi
    pop %rsi
    mov 8(%rsp), %rbx
    mov 0x10(%rsp), %rbp
    ret
    .seh_endproc
