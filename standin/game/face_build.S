// The face pairing of a vehicle build: void face_build(build) calls the first pass again and
// again while it answers 0; when it answers otherwise and the first queue still holds lists (the
// pass gave way), it goes on calling it. Then it calls the second pass on the build's second
// queue while the pass leaves its "more" flag set. A build that is stopped ends at once.
#include "vehicle_build.h"
    .seh_proc game_face_build
    push %rbx
    .seh_pushreg %rbx
    sub $0x50, %rsp
    .seh_stackalloc 0x50
    .seh_endprologue
    mov %rcx, %rbx
    xor %edx, %edx
    xor %r8d, %r8d
    xor %r9d, %r9d
    jmp 1f
    game_at 0x489640
1:  {load} mov %rbx, %rcx
    call game_face_first_pass
    test %al, %al
    je 1b
    cmpl $0, BUILD_CANCEL(%rbx)
    jne 3f
    cmpl $0, BUILD_QUEUE+QUEUE_COUNT(%rbx)
    jne 1b
    jmp 2f
    game_at 0x489c71
    // The second pass: build, its queue, two arguments it does not read, the flag it clears when
    // the queue is done.
2:  {load} mov %rbx, %rcx
    lea BUILD_SECOND_QUEUE(%rbx), %rdx
    xor %r8d, %r8d
    xor %r9d, %r9d
    lea 0x40(%rsp), %rax
    mov %rax, 0x20(%rsp)
    call game_face_second_pass
    mov 0x40(%rsp), %ecx
    test %ecx, %ecx
    jne 2b
3:  add $0x50, %rsp
    pop %rbx
    ret
    .seh_endproc
