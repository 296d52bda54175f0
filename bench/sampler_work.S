// The stand-in's two busy steps, the same code as in its game image, for the sampler's benchmark.
    .text
    .p2align 4
    .globl game_busy_heavy
game_busy_heavy:
#include "busy_heavy.S"
    .p2align 4
    .globl game_busy_light
game_busy_light:
#include "busy_light.S"
