// The vehicle octree's bounds: void octree_bounds(tree, node* node, const int32_t corner[3],
// int32_t size, int32_t box[6], uint32_t* count) takes in every item below node, the cube of size
// cells at corner, whose cell lies in the game's cube (octree_box_check): the first one sets box
// (lowest x, y, z, then highest x, y, z) to its cell, the others widen it; *count counts them.
// One call per child that exists, from here.
#include "octree.inc"
    .seh_proc game_octree_bounds
    {load} mov %rsp, %rax
    mov %rcx, 8(%rax)
    push %r15
    .seh_pushreg %r15
    push %r14
    .seh_pushreg %r14
    push %r13
    .seh_pushreg %r13
    push %r12
    .seh_pushreg %r12
    push %rdi
    .seh_pushreg %rdi
    push %rsi
    .seh_pushreg %rsi
    push %rbx
    .seh_pushreg %rbx
    game_at 0x8e80b2
    {load} mov %r9d, %r15d      // size
    sub $0x40, %rsp
    .seh_stackalloc 0x40
    .seh_endprologue
    mov %rdx, %rsi              // node
    mov %r8, %rdi               // corner
    test %rsi, %rsi
    jz 9f
    cmp $1, %r15d
    jg 3f
    cmpq $0, (%rsi)             // one cell: the corner is the item's cell
    je 9f
    mov %rdi, %rcx
    call game_octree_box_check
    test %eax, %eax
    jz 9f
    mov 0xa0(%rsp), %rbx        // box
    mov 0xa8(%rsp), %r12        // count
    mov (%rdi), %eax
    mov 4(%rdi), %ecx
    mov 8(%rdi), %edx
    cmpl $0, (%r12)
    jne 1f
    mov %eax, (%rbx)
    mov %ecx, 4(%rbx)
    mov %edx, 8(%rbx)
    mov %eax, 12(%rbx)
    mov %ecx, 16(%rbx)
    mov %edx, 20(%rbx)
    jmp 2f
1:  cmp (%rbx), %eax
    jge 4f
    mov %eax, (%rbx)
4:  cmp 12(%rbx), %eax
    jle 4f
    mov %eax, 12(%rbx)
4:  cmp 4(%rbx), %ecx
    jge 4f
    mov %ecx, 4(%rbx)
4:  cmp 16(%rbx), %ecx
    jle 4f
    mov %ecx, 16(%rbx)
4:  cmp 8(%rbx), %edx
    jge 4f
    mov %edx, 8(%rbx)
4:  cmp 20(%rbx), %edx
    jle 2f
    mov %edx, 20(%rbx)
2:  incl (%r12)
    jmp 9f
3:  shr $1, %r15d               // half
    xor %r12d, %r12d            // child
5:  mov (%rsi,%r12,8), %rdx
    test %rdx, %rdx
    jz 6f
    child_corner %rdi, %r12b, %r15d, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    mov 0x80(%rsp), %rcx        // tree
    lea 0x30(%rsp), %r8
    mov %r15d, %r9d
    mov 0xa0(%rsp), %rax
    mov %rax, 0x20(%rsp)
    mov 0xa8(%rsp), %rax
    mov %rax, 0x28(%rsp)
    call game_octree_bounds
6:  inc %r12d
    cmp $8, %r12d
    jb 5b
9:  add $0x40, %rsp
    pop %rbx
    pop %rsi
    pop %rdi
    pop %r12
    pop %r13
    pop %r14
    pop %r15
    ret
    .seh_endproc
