// The game's cube test: int octree_box_check(const int32_t cell[3]) gives 1 when the cell lies
// in the cube of the vehicle octree, -256 to 255 on each axis, else 0. The range query and the
// bounds take in only the cells it accepts.
    mov %rcx, %r9
    mov (%rcx), %r8d
    xor %eax, %eax
    jmp 1f
9:  ret
    game_at 0x8d1a59
1:  cmp $-256, %r8d
    {disp32} jl 9b
    cmpl $-256, 4(%r9)
    {disp32} jl 9b
    cmpl $-256, 8(%r9)
    {disp32} jl 9b
    cmp $256, %r8d
    {disp32} jge 9b
    cmpl $256, 4(%r9)
    {disp32} jge 9b
    cmpl $256, 8(%r9)
    {disp32} jge 9b
    inc %eax
    ret
