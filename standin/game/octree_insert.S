// The vehicle octree's insert: void* octree_insert(tree, const int32_t point[3], node** root,
// void* item, const int32_t corner[3], int32_t size) stores item in the point's cell of the cube
// at corner, below the node *root, unless the cell holds an item already. It gives the item the
// cell holds afterwards (item itself when it was stored), or null when no node could be made.
// Missing nodes on the way down are made; the tree's part count (its first 32 bits) counts the
// items stored. One call per level, from here.
#include "octree.inc"
    .seh_proc game_octree_insert
    mov %rbx, 8(%rsp)
    mov %r8, 0x18(%rsp)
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
    sub $0x50, %rsp
    .seh_stackalloc 0x50
    .seh_savereg %rbx, 0x90
    .seh_endprologue
    mov %rcx, %rbx              // tree
    mov %rdx, %rdi              // point
    mov %r9, %r12               // item
    mov 0xb0(%rsp), %r14        // corner
    game_at 0x8e16fa
    mov 0xb8(%rsp), %esi        // size
    cmp $1, %esi
    mov 0xa0(%rsp), %r13        // root
    mov (%r13), %rbp            // node
    jle 5f
    test %rbp, %rbp
    jnz 1f
    call game_octree_node_alloc
    test %rax, %rax
    jz 8f
    mov %rax, (%r13)
    mov %rax, %rbp
1:  mov %esi, %r15d
    shr $1, %r15d               // half
    child_towards %rdi, %r14, %r15d, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    lea (%rbp,%rdx,8), %r8
    mov %rbx, %rcx
    mov %rdi, %rdx
    mov %r12, %r9
    lea 0x30(%rsp), %rax
    mov %rax, 0x20(%rsp)
    mov %r15d, 0x28(%rsp)
    call game_octree_insert
    jmp 9f
5:  test %rbp, %rbp             // one cell: its node holds the item
    jnz 6f
    call game_octree_node_alloc
    test %rax, %rax
    jz 8f
    mov %rax, (%r13)
    mov %rax, %rbp
6:  mov (%rbp), %rax
    test %rax, %rax
    jnz 9f                      // taken: the item already there
    mov %r12, (%rbp)
    incl (%rbx)
    mov %r12, %rax
    jmp 9f
8:  xor %eax, %eax
9:  add $0x50, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbp
    mov 8(%rsp), %rbx
    ret
    .seh_endproc
