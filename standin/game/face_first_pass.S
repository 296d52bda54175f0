// The first face pairing pass: unsigned char face_first_pass(build, a, b, c) takes one step on
// the build's work queue and answers 0 when the caller has to call it again, 1 when the queue is
// done (or the build is stopped, or the pass gives way for now). A step looks at the queue's last
// list: an empty list is dropped; a list whose faces all find their partner (a face of the same
// cell whose kind differs in the lowest bit) is done and dropped, its faces staying in their
// circle; otherwise the first face without a partner becomes the list's head and nothing else
// changes. So a face that never finds its partner makes the caller call the pass for ever. The
// other three arguments are not read.
#include "vehicle_build.h"
    .seh_proc game_face_first_pass
    {load} mov %rsp, %rax
    mov %rcx, 8(%rax)
    push %rbp
    .seh_pushreg %rbp
    push %rbx
    .seh_pushreg %rbx
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    sub $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    cmpl $0, BUILD_CANCEL(%rcx)
    jne 9f
    mov BUILD_YIELD_EVERY(%rcx), %esi
    test %esi, %esi
    jz 1f
    mov BUILD_PASS_CALLS(%rcx), %rax
    inc %rax
    mov %rax, BUILD_PASS_CALLS(%rcx)
    xor %edx, %edx
    div %rsi
    test %rdx, %rdx
    jnz 1f
9:  mov $1, %eax
    jmp 7f
1:  jmp 2f
    game_at 0x48829c
2:  cmpl $0, BUILD_QUEUE+QUEUE_COUNT(%rcx)
    je 9b
    // The last element: (first + count - 1) mod capacity, in unsigned 32-bit arithmetic.
    mov BUILD_QUEUE+QUEUE_FIRST(%rcx), %eax
    add BUILD_QUEUE+QUEUE_COUNT(%rcx), %eax
    dec %eax
    xor %edx, %edx
    divl BUILD_QUEUE+QUEUE_CAPACITY(%rcx)
    jmp 3f
    game_at 0x4882c1
3:  mov BUILD_QUEUE+QUEUE_SLOTS(%rcx), %rax
    mov (%rax,%rdx,8), %rdi         // the list head
    mov (%rdi), %rsi                // its first face
    test %rsi, %rsi
    jz 6f
    mov %rsi, %r8                   // each face of the circle in turn
10: mov FACE_NEXT(%r8), %r9         // looks for its partner among the others
11: cmp %r8, %r9
    je 14f
    mov FACE_KIND(%r8), %eax
    xor $1, %eax
    cmp FACE_KIND(%r9), %eax
    jne 12f
    mov FACE_X(%r8), %eax
    cmp FACE_X(%r9), %eax
    jne 12f
    mov FACE_Y(%r8), %eax
    cmp FACE_Y(%r9), %eax
    jne 12f
    mov FACE_Z(%r8), %eax
    cmp FACE_Z(%r9), %eax
    je 13f
12: mov FACE_NEXT(%r9), %r9
    jmp 11b
13: mov FACE_NEXT(%r8), %r8         // paired: the next face
    cmp %rsi, %r8
    jne 10b
    jmp 6f                          // every face paired: the list is done
14: mov %r8, (%rdi)                 // no partner: that face heads the list from now on
    xor %eax, %eax
    jmp 7f
    game_at 0x488cd4
6:  add $BUILD_QUEUE, %rcx
    call game_face_verified_callee  // drops the queue's last list
    xor %eax, %eax
7:  add $40, %rsp
    pop %rdi
    pop %rsi
    pop %rbx
    pop %rbp
    ret
    .seh_endproc
