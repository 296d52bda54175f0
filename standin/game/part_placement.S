// The game's part placement: int part_placement(body, part) puts a part record (cell x, y, z as
// signed 32-bit values at 8, 12 and 16) into the octree of its vehicle body and answers 1 when it
// was placed, 0 when not. Three insert checks first refuse a cell beyond 255 on any axis (add 255,
// compare with 510: -255 to 255 pass, as unsigned numbers anything else is above); then the part
// goes into its root octant, size 256, through octree_insert, and is placed unless its cell held
// a part already.
#include "octree.inc"
    .seh_proc game_part_placement
    mov %rbx, 8(%rsp)
    mov %rsi, 0x18(%rsp)
    push %rdi
    .seh_pushreg %rdi
    sub $0x50, %rsp
    .seh_stackalloc 0x50
    .seh_savereg %rbx, 0x60
    .seh_savereg %rsi, 0x70
    .seh_endprologue
    mov %rdx, %rbx              // part
    mov 8(%rdx), %eax
    game_at 0x4ac905
    add $255, %eax
    cmp $510, %eax
    {disp32} ja 8f
    mov 12(%rdx), %eax
    game_at 0x4ac918
    add $255, %eax
    cmp $510, %eax
    {disp32} ja 8f
    mov 16(%rdx), %eax
    game_at 0x4ac92b
    add $255, %eax
    cmp $510, %eax
    {disp32} ja 8f
    game_at 0x4ac93b
    lea 0x3a8(%rcx), %rdi       // tree
    lea 8(%rbx), %rsi           // cell
    root_octant %rsi, 0x30(%rsp), 0x34(%rsp), 0x38(%rsp)
    mov %rdi, %rcx
    mov %rsi, %rdx
    lea 8(%rdi,%r10,8), %r8     // the octant's root
    mov %rbx, %r9
    lea 0x30(%rsp), %rax
    mov %rax, 0x20(%rsp)
    movl $0x100, 0x28(%rsp)
    call game_octree_insert
    cmp %rbx, %rax
    sete %al
    movzbl %al, %eax
    jmp 9f
8:  xor %eax, %eax
9:  mov 0x60(%rsp), %rbx
    mov 0x70(%rsp), %rsi
    add $0x50, %rsp
    pop %rdi
    ret
    .seh_endproc
