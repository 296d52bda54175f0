// void octree_node_free(node): gives a node of the vehicle octree back to the process heap.
    .seh_proc game_octree_node_free
    push %rbx
    .seh_pushreg %rbx
    sub $0x20, %rsp
    .seh_stackalloc 0x20
    .seh_endprologue
    mov %rcx, %rbx
    call *__imp_GetProcessHeap(%rip)
    mov %rax, %rcx
    xor %edx, %edx
    mov %rbx, %r8
    call *__imp_HeapFree(%rip)
    add $0x20, %rsp
    pop %rbx
    ret
    .seh_endproc
