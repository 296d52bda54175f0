// The vehicle octree's walk of a whole cube: uint64_t octree_whole(tree, node* node,
// void (*visit)(void* context, void* item, const int32_t cell[3]), void* context,
// const int32_t corner[3], int32_t size, uint32_t depth, uint32_t* deepest) gives the number of
// items below node, the cube of size cells at corner, and calls visit (when not null) for each
// with its cell. depth is the level of node (0 for the caller's cube); *deepest (when not null) is
// raised to the deepest level that holds an item. One call per child that exists, from here.
#include "octree.inc"
    .seh_proc game_octree_whole
    mov %r8, 0x18(%rsp)
    mov %rcx, 8(%rsp)
    push %rbp
    .seh_pushreg %rbp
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
    push %r14
    .seh_pushreg %r14
    push %r15
    .seh_pushreg %r15
    sub $0xe8, %rsp
    .seh_stackalloc 0xe8
    .seh_endprologue
    mov 0x150(%rsp), %r12       // corner
    mov %rdx, %rsi              // node
    mov %r9, %rdi               // context
    mov %r8, %r13               // visit
    xor %ebx, %ebx              // items
    xor %eax, %eax
    game_at 0x8ebf42
    mov 0x158(%rsp), %ebp       // size
    test %rsi, %rsi
    jz 9f
    cmp $1, %ebp
    jg 3f
    cmpq $0, (%rsi)             // one cell: the corner is the item's cell
    je 9f
    mov $1, %ebx
    mov 0x168(%rsp), %rcx       // deepest
    test %rcx, %rcx
    jz 1f
    mov 0x160(%rsp), %eax       // depth
    cmp %eax, (%rcx)
    jae 1f
    mov %eax, (%rcx)
1:  test %r13, %r13
    jz 9f
    mov %rdi, %rcx
    mov (%rsi), %rdx
    mov %r12, %r8
    call *%r13
    jmp 9f
3:  shr $1, %ebp                // half
    mov 0x160(%rsp), %r15d
    inc %r15d                   // the children's level
    xor %r14d, %r14d            // child
5:  mov (%rsi,%r14,8), %rdx
    test %rdx, %rdx
    jz 6f
    child_corner %r12, %r14b, %ebp, 0x48(%rsp), 0x4c(%rsp), 0x50(%rsp)
    mov 0x130(%rsp), %rcx       // tree
    mov %r13, %r8
    mov %rdi, %r9
    lea 0x48(%rsp), %rax
    mov %rax, 0x20(%rsp)
    mov %ebp, 0x28(%rsp)
    mov %r15d, 0x30(%rsp)
    mov 0x168(%rsp), %rax
    mov %rax, 0x38(%rsp)
    call game_octree_whole
    add %rax, %rbx
6:  inc %r14d
    cmp $8, %r14d
    jb 5b
9:  mov %rbx, %rax
    add $0xe8, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbx
    pop %rbp
    ret
    .seh_endproc
