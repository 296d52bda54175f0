// A light step of the game's work: unsigned busy_light(unsigned long long rounds, unsigned seed),
// the heavy step's loop with another factor (rounds at least 1), in the function's first 16 bytes.
1:  imul $0x2545f491, %edx, %edx
    add %ecx, %edx
    dec %rcx
    jnz 1b
    mov %edx, %eax
    ret
