// The editor cursor: int cursor(int x, int y, int z) moves the cursor to cell (x, y, z) and
// answers 1 when the editor accepts it, 0 when the cell lies outside the edit area. One range
// check per axis: lea adds the limit to the coordinate, cmp refuses a sum above twice the limit,
// so -limit to +limit pass (as unsigned numbers a negative sum is huge and refused too).
    .seh_proc game_cursor
    push %rsi
    .seh_pushreg %rsi
    push %rbx
    .seh_pushreg %rbx
    .seh_endprologue
    mov %ecx, %esi
    mov %edx, %ebx
    mov %r8d, %ecx
    jmp 1f
    game_at 0x7f311a
1:  lea 0xff(%rsi), %eax
    cmp $0x1fe, %eax
    ja 2f
    lea 0xff(%rbx), %eax
    cmp $0x1fe, %eax
    ja 2f
    lea 0xff(%rcx), %eax
    cmp $0x1fe, %eax
    ja 2f
    mov $1, %eax
    jmp 3f
2:  xor %eax, %eax
3:  pop %rbx
    pop %rsi
    ret
    .seh_endproc
