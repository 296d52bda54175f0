# The neighbour test mod's pass-through detours, two per slot. Each counts its call (the bare one
# does not, so that it costs what a detour alone costs) and calls the code below it (the slot's
# trampoline) with rcx, rdx, r8, r9 and four stack arguments, so that the code below returns here, as any C++ detour's does; xmm0 to xmm3 and the result registers
# pass untouched. Its unwind data lets a C++ exception thrown below it pass through.
    .intel_syntax noprefix
    .text

# Frame: 0x48 bytes (home space, four outgoing stack arguments, alignment), so that the callee
# gets rsp aligned as the caller gave it to us; the caller's fifth to eighth arguments lie at
# [rsp + 0x70] after the frame is made.
    .macro THUNK name, index, counted
    .p2align 4, 0xcc
    .globl \name\()_\index
    .seh_proc \name\()_\index
\name\()_\index:
    sub rsp, 0x48
    .seh_stackalloc 0x48
    .seh_endprologue
    .if \counted
    lock inc qword ptr [rip + neighbour_thunk_calls + 8 * \index]
    .endif
    mov rax, [rsp + 0x70]
    mov [rsp + 0x20], rax
    mov rax, [rsp + 0x78]
    mov [rsp + 0x28], rax
    mov rax, [rsp + 0x80]
    mov [rsp + 0x30], rax
    mov rax, [rsp + 0x88]
    mov [rsp + 0x38], rax
    call qword ptr [rip + neighbour_thunk_below + 8 * \index]
    add rsp, 0x48
    ret
    .seh_endproc
    .endm

    .irp slot, 0, 1, 2, 3, 4, 5, 6, 7
    THUNK neighbour_thunk, \slot, 1
    THUNK neighbour_bare, \slot, 0
    .endr

    .data
    .p2align 3
    .globl neighbour_thunk_calls, neighbour_thunk_below
# Calls per slot; the slot's trampoline, written by the hook engine.
neighbour_thunk_calls: .quad 0, 0, 0, 0, 0, 0, 0, 0
neighbour_thunk_below: .quad 0, 0, 0, 0, 0, 0, 0, 0
