// A heavy step of the game's work: unsigned busy_heavy(unsigned long long rounds, unsigned seed)
// mixes seed rounds times (rounds at least 1) and gives the result. The loop and the return lie in
// the function's first 16 bytes.
1:  imul $0x5851f42d, %edx, %edx
    add %ecx, %edx
    dec %rcx
    jnz 1b
    mov %edx, %eax
    ret
