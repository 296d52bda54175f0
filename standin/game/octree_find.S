// The vehicle octree's find: void* octree_find(tree, const int32_t point[3], node** root,
// const int32_t corner[3], int32_t size) gives the item in the point's cell of the cube of size
// cells per axis at corner, whose node *root is; null when the cell is empty. One call per
// level: the child's cube is asked by a call from here, with its corner and half the size.
// A size equal to game_find_odd_size (0 unless the driver sets it) answers null: a find that
// differs from a plain descent at one size.
#include "octree.inc"
    .seh_proc game_octree_find
    mov %rcx, 8(%rsp)
    push %r12
    .seh_pushreg %r12
    push %r13
    .seh_pushreg %r13
    push %r14
    .seh_pushreg %r14
    push %r15
    .seh_pushreg %r15
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    sub $0x48, %rsp
    .seh_stackalloc 0x48
    .seh_endprologue
    mov %rdx, %rbx              // point
    mov %r8, %rsi               // root
    mov %r9, %r12               // corner
    game_at 0x8e15bc
    mov 0xa0(%rsp), %eax        // size
    cmp $1, %eax
    mov (%rsi), %r14            // node
    jle 2f
    test %r14, %r14
    jz 8f
    cmp game_find_odd_size(%rip), %eax
    je 8f
    mov %eax, %r13d
    shr $1, %r13d               // half
    child_towards %rbx, %r12, %r13d, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    lea (%r14,%rdx,8), %r8
    mov 0x80(%rsp), %rcx        // tree
    mov %rbx, %rdx
    lea 0x30(%rsp), %r9
    mov %r13d, 0x20(%rsp)
    call game_octree_find
    jmp 9f
2:  test %r14, %r14             // one cell: its node holds the item
    jz 8f
    cmp game_find_odd_size(%rip), %eax
    je 8f
    mov (%r14), %rax
    jmp 9f
8:  xor %eax, %eax
9:  add $0x48, %rsp
    pop %rsi
    pop %rbx
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    ret
    .seh_endproc

    .data
    .balign 4
    .globl game_find_odd_size
game_find_odd_size:
    .long 0
    .section .game,"xr"
