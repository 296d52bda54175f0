// The game's release of a face node: void face_release(node, size) gives the node's memory back.
// Like a heap that marks freed memory, it fills the node with 0xdd, so that a node still used
// after its release shows. Any size but a face node's breaks the game.
#include "vehicle_build.h"
    cmp $FACE_SIZE, %edx
    jne 1f
    mov $0xdddddddddddddddd, %rax
    mov %rax, (%rcx)
    mov %rax, 8(%rcx)
    mov %rax, 16(%rcx)
    mov %rax, 24(%rcx)
    ret
1:  int3
