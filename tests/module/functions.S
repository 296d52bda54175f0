# Hand-assembled functions for the function-start checks: one with unwind data (a frame and a
# stack allocation), and two leaf functions without any, one after int3 padding and one that
# follows the first leaf directly.
    .text
    .p2align 4
    .globl module_framed
    .def module_framed; .scl 2; .type 32; .endef
    .seh_proc module_framed
module_framed:
    push %rbx
    .seh_pushreg %rbx
    sub $0x20, %rsp
    .seh_stackalloc 0x20
    .seh_endprologue
    mov %rcx, %rbx
    .globl module_framed_inside
module_framed_inside:
    lea 1(%rbx), %rax
    add $0x20, %rsp
    pop %rbx
    ret
    .seh_endproc

    .globl module_padding
module_padding:
    .fill 7, 1, 0xcc

    .globl module_leaf
    .def module_leaf; .scl 2; .type 32; .endef
module_leaf:
    lea 2(%rcx), %rax
    ret

    .globl module_leaf_unpadded
    .def module_leaf_unpadded; .scl 2; .type 32; .endef
module_leaf_unpadded:
    lea 3(%rcx), %rax
    ret
    .fill 9, 1, 0xcc
