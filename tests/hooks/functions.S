# Hand-assembled functions for the hook engine tests. The first bytes of each function are the
# prologue under test; the comments give their exact encoding (checked by the tests).
    .intel_syntax noprefix
    .text

    .macro FUNC name
    .p2align 4, 0xcc
    .globl \name
\name:
    .endm

# 1 + 4: push rbp (55); sub rsp, 0x20 (48 83 EC 20). Returns x + 1.
FUNC lr_push_sub
    .byte 0x55
    .byte 0x48, 0x83, 0xEC, 0x20
    lea rax, [rcx + 1]
    add rsp, 0x20
    pop rbp
    ret

# A 7-byte first instruction: sub rsp, 0x100 (48 81 EC 00 01 00 00). Returns 2x.
FUNC lr_sub7
    .byte 0x48, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00
    lea rax, [rcx + rcx]
    add rsp, 0x100
    ret

# 3 + 3: mov rax, rcx (48 89 C8); add rax, rdx (48 01 D0). Returns x + y + 3.
FUNC lr_three_three
    .byte 0x48, 0x89, 0xC8
    .byte 0x48, 0x01, 0xD0
    add rax, 3
    ret

# 3 + 4: mov rax, rcx (48 89 C8); sub rsp, 0x28 (48 83 EC 28). Returns x + 5.
FUNC lr_three_four
    .byte 0x48, 0x89, 0xC8
    .byte 0x48, 0x83, 0xEC, 0x28
    add rax, 5
    add rsp, 0x28
    ret

# The same, placed 4 bytes past an 8-byte boundary so that the patch does not fit one aligned word.
    .p2align 4, 0xcc
    .byte 0xcc, 0xcc, 0xcc, 0xcc
    .globl lr_three_four_split
lr_three_four_split:
    .byte 0x48, 0x89, 0xC8
    .byte 0x48, 0x83, 0xEC, 0x28
    add rax, 5
    add rsp, 0x28
    ret

# test rcx, rcx (48 85 C9); jz +5 (74 05) to a place beyond the overwritten bytes.
# Returns 99 for 0, else x + 5.
FUNC lr_jcc_beyond
    .byte 0x48, 0x85, 0xC9
    .byte 0x74, 0x05
    .byte 0x48, 0x8D, 0x41, 0x05      # lea rax, [rcx + 5]
    .byte 0xC3
    .byte 0xB8, 0x63, 0x00, 0x00, 0x00 # mov eax, 99
    .byte 0xC3

# xor eax, eax (31 C0); jz +0 (74 00), whose destination is the next overwritten instruction;
# inc rax (48 FF C0). Returns x + 1.
FUNC lr_jcc_inside
    .byte 0x31, 0xC0
    .byte 0x74, 0x00
    .byte 0x48, 0xFF, 0xC0
    add rax, rcx
    ret

# jmp rel32 back to its own first byte (E9 FB FF FF FF); never called.
FUNC lr_jmp_inside
    .byte 0xE9, 0xFB, 0xFF, 0xFF, 0xFF
    ret

# mov rax, [rip + lr_data_quad] (48 8B 05 disp32). Returns the quad + x.
FUNC lr_rip_load
    mov rax, qword ptr [rip + lr_data_quad]
    add rax, rcx
    ret

# call rel32 (E8) first. Returns 40 + x.
FUNC lr_call_first
    call lr_forty
    add rax, rcx
    ret

FUNC lr_forty
    mov eax, 40
    ret

# cmp byte [rip + lr_data_byte], 0x5A (80 3D disp32 5A): the displacement is not at the end.
# Returns 1 when the byte is 0x5A, else 0.
FUNC lr_cmp_rip_imm
    cmp byte ptr [rip + lr_data_byte], 0x5A
    sete al
    movzx eax, al
    ret

# mov qword [rip + lr_data_store], 0x1234567 (48 C7 05 disp32 imm32). Returns 0x1234567 + x.
FUNC lr_mov_rip_imm
    mov qword ptr [rip + lr_data_store], 0x1234567
    mov rax, qword ptr [rip + lr_data_store]
    add rax, rcx
    ret

# Records rcx, rdx, r8, r9 and xmm0 to xmm3 as it finds them in lr_seen; returns rcx + rdx.
FUNC lr_record_args
    mov qword ptr [rip + lr_seen], rcx
    mov qword ptr [rip + lr_seen + 8], rdx
    mov qword ptr [rip + lr_seen + 16], r8
    mov qword ptr [rip + lr_seen + 24], r9
    movdqu xmmword ptr [rip + lr_seen + 32], xmm0
    movdqu xmmword ptr [rip + lr_seen + 48], xmm1
    movdqu xmmword ptr [rip + lr_seen + 64], xmm2
    movdqu xmmword ptr [rip + lr_seen + 80], xmm3
    lea rax, [rcx + rdx]
    ret

# An entry callback that notes rsp mod 16 at its entry, then clobbers every volatile register.
FUNC lr_clobber_callback
    mov rax, rsp
    and eax, 15
    mov dword ptr [rip + lr_callback_rsp_mod], eax
    inc dword ptr [rip + lr_callback_calls]
    mov rax, -1
    mov rcx, rax
    mov rdx, rax
    mov r8, rax
    mov r9, rax
    mov r10, rax
    mov r11, rax
    pcmpeqd xmm0, xmm0
    pcmpeqd xmm1, xmm1
    pcmpeqd xmm2, xmm2
    pcmpeqd xmm3, xmm3
    pcmpeqd xmm4, xmm4
    pcmpeqd xmm5, xmm5
    ret

# lr_call_loaded(function, block): calls function with rcx, rdx, r8, r9 and xmm0 to xmm3 loaded
# from block (4 quads, then 4 x 16 bytes); returns its rax.
FUNC lr_call_loaded
    push rbx
    sub rsp, 0x20
    mov rax, rcx
    mov rbx, rdx
    movdqu xmm0, xmmword ptr [rbx + 32]
    movdqu xmm1, xmmword ptr [rbx + 48]
    movdqu xmm2, xmmword ptr [rbx + 64]
    movdqu xmm3, xmmword ptr [rbx + 80]
    mov rcx, qword ptr [rbx]
    mov rdx, qword ptr [rbx + 8]
    mov r8, qword ptr [rbx + 16]
    mov r9, qword ptr [rbx + 24]
    call rax
    add rsp, 0x20
    pop rbx
    ret

# lr_target_0 to lr_target_11, for the mod that places twelve detours: push rbp; sub rsp, 0x20;
# lea rax, [rcx + N]; ... Each returns x + N.
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
FUNC lr_target_\n
    push rbp
    sub rsp, 0x20
    lea rax, [rcx + \n]
    add rsp, 0x20
    pop rbp
    ret
    .endr

# A parked thread spins here until the test gives it a new context.
FUNC lr_spin
    pause
    jmp lr_spin

# A parked call returns here with its result in rax; lr_park_finish never returns.
FUNC lr_park_done
    mov rcx, rax
    sub rsp, 8
    jmp lr_park_finish

    .data
    .p2align 4
    .globl lr_data_quad, lr_data_byte, lr_data_store, lr_seen, lr_callback_rsp_mod, lr_callback_calls
lr_data_quad:
    .quad 0x1111222233334444
lr_data_byte:
    .byte 0x5A
    .p2align 3
lr_data_store:
    .quad 0
    .p2align 4
lr_seen:
    .fill 96, 1, 0
lr_callback_rsp_mod:
    .long -1
lr_callback_calls:
    .long 0

# The shutdown tests' mods hook these functions of their host through the export table.
    .section .drectve
    .ascii " -export:lr_push_sub"
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
    .ascii " -export:lr_target_\n"
    .endr
