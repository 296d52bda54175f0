// int part_replace(body, part): puts a part record in the place of the part at its cell: the
// earlier part (octree_find in the cell's root octant, size 256) is taken out (octree_remove),
// then the new one goes through part_placement. 2 when it took the place of an earlier part, 1
// when the cell was empty, 0 when it was not placed.
#include "octree.inc"
    .seh_proc game_part_replace
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r12
    .seh_pushreg %r12
    sub $0x48, %rsp
    .seh_stackalloc 0x48
    .seh_endprologue
    mov %rcx, %rbx              // body
    mov %rdx, %rsi              // part
    lea 0x3a8(%rcx), %rdi       // tree
    lea 8(%rdx), %rdx           // cell
    root_octant %rdx, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    lea 8(%rdi,%r10,8), %r12    // the octant's root
    mov %rdi, %rcx
    mov %r12, %r8
    lea 0x30(%rsp), %r9
    movl $0x100, 0x20(%rsp)
    call game_octree_find
    test %rax, %rax
    jz 1f
    mov %rax, 0x40(%rsp)        // the earlier part
    mov %rdi, %rcx
    lea 8(%rsi), %rdx
    mov %r12, %r8
    lea 0x30(%rsp), %r9
    movl $0x100, 0x20(%rsp)
    call game_octree_remove
    mov 0x40(%rsp), %rax
1:  mov %rax, %r12              // null: the cell was empty
    mov %rbx, %rcx
    mov %rsi, %rdx
    call game_part_placement
    test %al, %al
    jz 9f
    mov $1, %eax
    test %r12, %r12
    jz 9f
    mov $2, %eax
9:  add $0x48, %rsp
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbx
    ret
    .seh_endproc
