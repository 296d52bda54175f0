# Functions with the parameters of the game's octree operations, body set-up, teardown and part
# placement, for the wrapper tests. Each operation hands its arguments to lt_operation_entered,
# which records them and may ask for one recursive call with the arguments it wrote back; that
# call is made from inside the function, through its entry, as the game's recursion is. The result
# comes from lt_operation_left.
    .intel_syntax noprefix
    .text

# Frame: [rsp+0x20] the outgoing fifth to eighth arguments, [rsp+0x40] the four register
# arguments; rbx holds the entry rsp, so that the incoming stack arguments are at [rbx+0x28].
    .macro OPERATION name, index
    .p2align 4, 0xcc
    .globl \name
    .seh_proc \name
\name:
    push rbx
    .seh_pushreg rbx
    sub rsp, 0x70
    .seh_stackalloc 0x70
    .seh_endprologue
    lea rbx, [rsp + 0x78]
    mov [rsp + 0x40], rcx
    mov [rsp + 0x48], rdx
    mov [rsp + 0x50], r8
    mov [rsp + 0x58], r9
    mov ecx, \index
    lea rdx, [rsp + 0x40]
    mov r8, rbx
    lea r9, [rsp + 0x20]
    call lt_operation_entered
    test eax, eax
    jz 1f
    mov rcx, [rsp + 0x40]
    mov rdx, [rsp + 0x48]
    mov r8, [rsp + 0x50]
    mov r9, [rsp + 0x58]
    call \name
1:
    mov ecx, \index
    call lt_operation_left
    add rsp, 0x70
    pop rbx
    ret
    .seh_endproc
    .endm

    OPERATION lt_find, 0
    OPERATION lt_insert, 1
    OPERATION lt_remove, 2
    OPERATION lt_clear, 3
    OPERATION lt_bounds, 4
    OPERATION lt_range, 5
    OPERATION lt_whole, 6

# Body set-up (body, a, b, c): keeps its arguments, counts its calls, returns lt_setup_result.
    .p2align 4, 0xcc
    .globl lt_body_setup
lt_body_setup:
    push rbx
    sub rsp, 0x20
    mov [rip + lt_setup_args], rcx
    mov [rip + lt_setup_args + 8], rdx
    mov [rip + lt_setup_args + 16], r8
    mov [rip + lt_setup_args + 24], r9
    lock inc dword ptr [rip + lt_setup_calls]
    mov rax, [rip + lt_setup_result]
    add rsp, 0x20
    pop rbx
    ret

# Body teardown (body, a, b, c): keeps its arguments and counts its calls; no result.
    .p2align 4, 0xcc
    .globl lt_body_teardown
lt_body_teardown:
    push rbx
    sub rsp, 0x20
    mov [rip + lt_teardown_args], rcx
    mov [rip + lt_teardown_args + 8], rdx
    mov [rip + lt_teardown_args + 16], r8
    mov [rip + lt_teardown_args + 24], r9
    lock inc dword ptr [rip + lt_teardown_calls]
    add rsp, 0x20
    pop rbx
    ret

# Part placement (body, part): counts its calls and returns lt_placement_result.
    .p2align 4, 0xcc
    .globl lt_placement
lt_placement:
    push rbx
    sub rsp, 0x20
    lock inc dword ptr [rip + lt_placement_calls]
    mov rax, [rip + lt_placement_result]
    add rsp, 0x20
    pop rbx
    ret

    .data
    .p2align 3
    .globl lt_setup_args, lt_teardown_args, lt_setup_result, lt_placement_result
    .globl lt_setup_calls, lt_teardown_calls, lt_placement_calls
lt_setup_args: .quad 0, 0, 0, 0
lt_teardown_args: .quad 0, 0, 0, 0
lt_setup_result: .quad 0
lt_placement_result: .quad 0
lt_setup_calls: .long 0
lt_teardown_calls: .long 0
lt_placement_calls: .long 0
