// void* part_find(body, const int32_t cell[3]): the part record at a cell of the body, or null:
// octree_find in the cell's root octant, size 256.
#include "octree.inc"
    .seh_proc game_part_find
    push %rbx
    .seh_pushreg %rbx
    sub $0x40, %rsp
    .seh_stackalloc 0x40
    .seh_endprologue
    mov %rdx, %rbx
    lea 0x3a8(%rcx), %rcx       // tree
    root_octant %rbx, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    lea 8(%rcx,%r10,8), %r8     // the octant's root
    mov %rbx, %rdx
    lea 0x30(%rsp), %r9
    movl $0x100, 0x20(%rsp)
    call game_octree_find
    add $0x40, %rsp
    pop %rbx
    ret
    .seh_endproc
