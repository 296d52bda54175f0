// The second face pairing pass: unsigned long long face_second_pass(build, queue, a, b, more)
// takes one step on its queue and gives the number of faces it released. It sets *more to 1, and
// to 0 when the queue is done or the build is stopped. A step looks at the queue's last list: an
// empty list is dropped; otherwise the list's first face looks through the entries of its kind's
// template for a partner (a face of the list at the face's cell plus the entry's offset, of the
// entry's partner kind). When one is found, both leave the list and are released; when none is,
// nothing changes, so a face that never finds its partner makes the caller call the pass for
// ever. Every kind that reaches this pass has a template. a and b are not read.
#include "vehicle_build.h"

// Takes a face node out of the circular list whose head is at (%rbp).
.macro face_unlink node
    mov FACE_NEXT(\node), %rax
    cmp \node, %rax
    jne 1f
    movq $0, (%rbp)
    jmp 2f
1:  mov FACE_PREV(\node), %rdx
    mov %rax, FACE_NEXT(%rdx)
    mov %rdx, FACE_PREV(%rax)
    cmp \node, (%rbp)
    jne 2f
    mov %rax, (%rbp)
2:
.endm

    .seh_proc game_face_second_pass
    mov %rbx, 0x18(%rsp)
    .seh_savereg %rbx, 0x70
    mov %r9, 0x20(%rsp)
    push %rbp
    .seh_pushreg %rbp
    push %rsi
    .seh_pushreg %rsi
    push %rdi
    .seh_pushreg %rdi
    push %r13
    .seh_pushreg %r13
    push %r14
    .seh_pushreg %r14
    push %r15
    .seh_pushreg %r15
    sub $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    mov %rdx, %r13                  // the queue
    mov 0x80(%rsp), %r14            // the flag
    movl $1, (%r14)
    jmp 20f
    game_at 0x48c477
21: test %rdi, %rdi
    {disp32} je 30f                 // an empty list: dropped
    call game_template_table_get
    movslq (%rdi), %r10
    mov 8*TEMPLATE_FIRST_SLOT(%rax,%r10,8), %rdx
    xor %ebx, %ebx
    mov TEMPLATE_COUNT(%rdx), %r15d
    test %r15d, %r15d
    {disp32} je 31f
    mov TEMPLATE_CAPACITY(%rdx), %ecx
    test %ecx, %ecx
    je 22f
    mov TEMPLATE_ENTRIES(%rdx), %r9
    mov %ecx, %r11d
    test %r9, %r9
    jne 23f
22: jmp 31f
23: jmp 24f
    game_at 0x48c4bf
24: mov TEMPLATE_FIRST(%rdx), %esi
    jmp 25f
    game_at 0x48c5c2
25: {load} cmp %r15d, %ebx          // entry by entry
    {disp32} jae 31f                // none gives a partner: unchanged
    jmp 26f
    game_at 0x48c619
27: mov $FACE_SIZE, %esi
    {load} mov %esi, %edx
    {load} mov %rbx, %rcx
    call game_face_release
    mov %r15, %rbx
    xor %r15d, %r15d
    test %rbx, %rbx
    jne 27b
    mov $2, %eax
    jmp 40f
    // Entry j of the template: index (first + j) mod capacity.
26: lea (%rsi,%rbx), %eax
    xor %edx, %edx
    div %r11d
    lea (%rdx,%rdx,2), %rax
    lea (%r9,%rax,8), %r10
    mov FACE_X(%rdi), %eax
    add ENTRY_OFFSET_X(%r10), %eax
    mov FACE_Y(%rdi), %ecx
    add ENTRY_OFFSET_Y(%r10), %ecx
    mov FACE_Z(%rdi), %edx
    add ENTRY_OFFSET_Z(%r10), %edx
    mov ENTRY_PARTNER_KIND(%r10), %r8d
    mov FACE_NEXT(%rdi), %r10       // the partner among the list's other faces
28: cmp %rdi, %r10
    je 29f
    cmp FACE_KIND(%r10), %r8d
    jne 32f
    cmp FACE_X(%r10), %eax
    jne 32f
    cmp FACE_Y(%r10), %ecx
    jne 32f
    cmp FACE_Z(%r10), %edx
    je 33f
32: mov FACE_NEXT(%r10), %r10
    jmp 28b
29: inc %ebx
    jmp 25b
33: face_unlink %r10                // paired: both leave the list and are released
    face_unlink %rdi
    mov %r10, %rbx
    mov %rdi, %r15
    jmp 27b
    // The queue's last list: its head (%rbp) and first face (%rdi).
20: cmpl $0, BUILD_CANCEL(%rcx)
    jne 34f
    mov QUEUE_COUNT(%r13), %eax
    test %eax, %eax
    jz 34f
    mov QUEUE_FIRST(%r13), %eax
    add QUEUE_COUNT(%r13), %eax
    dec %eax
    xor %edx, %edx
    divl QUEUE_CAPACITY(%r13)
    mov QUEUE_SLOTS(%r13), %rax
    mov (%rax,%rdx,8), %rbp
    mov (%rbp), %rdi
    jmp 21b
34: movl $0, (%r14)                 // done, or stopped
    xor %eax, %eax
40: mov 0x70(%rsp), %rbx
    add $40, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %rdi
    pop %rsi
    pop %rbp
    ret
    game_at 0x48cc34
30: {load} mov %r13, %rcx
    call game_face_verified_callee  // drops the queue's last list
31: xor %eax, %eax
    jmp 40b
    .seh_endproc
