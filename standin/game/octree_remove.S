// The vehicle octree's remove: void* octree_remove(tree, const int32_t point[3], node** root,
// const int32_t corner[3], int32_t size) takes the item out of the point's cell of the cube at
// corner, below the node *root, and gives it (null when the cell was empty). A node left without
// children is freed and its pointer cleared; the tree's part count drops. One call per level,
// from here.
#include "octree.inc"
    .seh_proc game_octree_remove
    mov %rcx, 8(%rsp)
    push %rbx
    .seh_pushreg %rbx
    push %r12
    .seh_pushreg %r12
    push %r13
    .seh_pushreg %r13
    push %r14
    .seh_pushreg %r14
    sub $0x58, %rsp
    .seh_stackalloc 0x58
    .seh_endprologue
    game_at 0x8ec210
    cmpl $1, 0xa0(%rsp)         // size
    mov %r8, %rbx               // root
    mov (%r8), %r12             // node
    jg 3f
    test %r12, %r12             // one cell: its node holds the item and goes with it
    jz 8f
    mov (%r12), %r13
    movq $0, (%rbx)
    mov %r12, %rcx
    call game_octree_node_free
    test %r13, %r13
    jz 1f
    mov 0x80(%rsp), %rax        // tree
    decl (%rax)
1:  mov %r13, %rax
    jmp 9f
3:  test %r12, %r12
    jz 8f
    mov %rdx, %r13              // point
    mov %r9, %r14               // corner
    mov 0xa0(%rsp), %r9d
    shr $1, %r9d                // half
    child_towards %r13, %r14, %r9d, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    mov %r9d, 0x20(%rsp)
    lea (%r12,%rdx,8), %r8
    mov 0x80(%rsp), %rcx
    mov %r13, %rdx
    lea 0x30(%rsp), %r9
    call game_octree_remove
    test %rax, %rax
    jz 9f
    mov (%r12), %rcx            // the node keeps a child?
    or 8(%r12), %rcx
    or 0x10(%r12), %rcx
    or 0x18(%r12), %rcx
    or 0x20(%r12), %rcx
    or 0x28(%r12), %rcx
    or 0x30(%r12), %rcx
    or 0x38(%r12), %rcx
    jnz 9f
    mov %rax, %r13
    movq $0, (%rbx)
    mov %r12, %rcx
    call game_octree_node_free
    mov %r13, %rax
    jmp 9f
8:  xor %eax, %eax
9:  add $0x58, %rsp
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    ret
    .seh_endproc
