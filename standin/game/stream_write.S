// The game's byte stream: unsigned stream_write(unsigned blocks, unsigned block_bytes,
// unsigned stream_bytes) takes a vehicle's blocks in the order they were placed while they fit
// into a stream of stream_bytes; the number it took. The blocks beyond are lost.
    mov %ecx, %eax
    test %edx, %edx
    jz 1f
    mov %edx, %r9d
    mov %r8d, %eax
    xor %edx, %edx
    div %r9d
    cmp %ecx, %eax
    cmova %ecx, %eax
1:  ret
