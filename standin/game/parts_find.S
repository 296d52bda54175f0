// uint32_t parts_find(body, const int32_t (*cells)[3], uint32_t count, void** items): looks up
// count cells of the body, each with octree_find in its root octant, size 256; items (when not
// null) receives each part record or null. Gives the number of cells that held a part.
#include "octree.inc"
    .seh_proc game_parts_find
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
    sub $0x48, %rsp
    .seh_stackalloc 0x48
    .seh_endprologue
    lea 0x3a8(%rcx), %r12       // tree
    mov %rdx, %rsi              // cells
    mov %r8d, %edi              // count
    mov %r9, %r13               // items
    xor %r14d, %r14d            // found
    xor %ebx, %ebx              // cell index
1:  cmp %edi, %ebx
    jae 9f
    lea (%rbx,%rbx,2), %rax
    lea (%rsi,%rax,4), %rdx     // the cell
    root_octant %rdx, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    mov %r12, %rcx
    lea 8(%r12,%r10,8), %r8     // the octant's root
    lea 0x30(%rsp), %r9
    movl $0x100, 0x20(%rsp)
    call game_octree_find
    test %r13, %r13
    jz 2f
    mov %rax, (%r13,%rbx,8)
2:  test %rax, %rax
    jz 3f
    inc %r14d
3:  inc %ebx
    jmp 1b
9:  mov %r14d, %eax
    add $0x48, %rsp
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbx
    ret
    .seh_endproc
