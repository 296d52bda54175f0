// The vehicle octree's range query: void octree_range(tree, node* node, const int32_t box[6],
// uint32_t* count, void** items, const int32_t corner[3], int32_t size) counts in *count the items
// below node, the cube of size cells at corner, whose cells lie in box (lowest x, y, z, then
// highest x, y, z, bounds included) and in the game's cube (octree_box_check); with items, each
// item is stored at items[*count] first. Cubes that miss the box are passed over. One call per
// child that exists, from here.
#include "octree.inc"
    .seh_proc game_octree_range
    mov %r9, 0x20(%rsp)
    mov %r8, 0x18(%rsp)
    push %rbx
    .seh_pushreg %rbx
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
    sub $0x88, %rsp
    .seh_stackalloc 0x88
    .seh_endprologue
    mov %rcx, %rbx              // tree
    mov %rdx, %rsi              // node
    mov %r8, %rdi               // box
    mov %r9, %r12               // count
    mov 0xf0(%rsp), %r13        // items
    mov 0xf8(%rsp), %rbp        // corner
    test %rsi, %rsi
    jz 9f
    mov (%rbp), %eax            // a cube that starts above the box misses it
    cmp 12(%rdi), %eax
    jg 9f
    mov 4(%rbp), %eax
    cmp 16(%rdi), %eax
    jg 9f
    mov 8(%rbp), %eax
    cmp 20(%rdi), %eax
    jg 9f
    jmp 1f
    game_at 0x8e836b
1:  mov 0x100(%rsp), %r14d      // size
    lea -1(%r14), %ecx          // ... and so does one that ends below it
    mov (%rbp), %eax
    add %ecx, %eax
    cmp (%rdi), %eax
    jl 9f
    mov 4(%rbp), %eax
    add %ecx, %eax
    cmp 4(%rdi), %eax
    jl 9f
    mov 8(%rbp), %eax
    add %ecx, %eax
    cmp 8(%rdi), %eax
    jl 9f
    cmp $1, %r14d
    jg 3f
    cmpq $0, (%rsi)             // one cell of the box: the corner is the item's cell
    je 9f
    mov %rbp, %rcx
    call game_octree_box_check
    test %eax, %eax
    jz 9f
    mov (%r12), %eax
    test %r13, %r13
    jz 2f
    mov (%rsi), %rcx
    mov %rcx, (%r13,%rax,8)
2:  incl (%r12)
    jmp 9f
3:  mov %r14d, %r15d
    shr $1, %r15d               // half
    xor %r14d, %r14d            // child
5:  mov (%rsi,%r14,8), %rdx
    test %rdx, %rdx
    jz 6f
    child_corner %rbp, %r14b, %r15d, 0x40(%rsp), 0x44(%rsp), 0x48(%rsp)
    mov %rbx, %rcx
    mov %rdi, %r8
    mov %r12, %r9
    mov %r13, 0x20(%rsp)
    lea 0x40(%rsp), %rax
    mov %rax, 0x28(%rsp)
    mov %r15d, 0x30(%rsp)
    call game_octree_range
6:  inc %r14d
    cmp $8, %r14d
    jb 5b
9:  add $0x88, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rdi
    pop %rsi
    pop %rbp
    pop %rbx
    ret
    .seh_endproc
