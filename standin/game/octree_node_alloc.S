// void* octree_node_alloc(): a node of the vehicle octree (eight null child pointers, 64 bytes)
// from the process heap, which every thread shares; null when none can be had.
    .seh_proc game_octree_node_alloc
    sub $0x28, %rsp
    .seh_stackalloc 0x28
    .seh_endprologue
    call *__imp_GetProcessHeap(%rip)
    mov %rax, %rcx
    mov $8, %edx                // HEAP_ZERO_MEMORY
    mov $64, %r8d
    call *__imp_HeapAlloc(%rip)
    add $0x28, %rsp
    ret
    .seh_endproc
