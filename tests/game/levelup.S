# The game's level-up routine, as far as the plugin sees it. The section is linked at the image's
# load address + 0xEC1000, so the site lands exactly 0xEC1EBA bytes into the image.
#
#   uint32_t GameLevelUp(uint32_t levelLeft, uint32_t levelReached, uint32_t pointsHeld, uint8_t* record)
#
# Returns what the second store after the site wrote; the first store writes record[0x10]. It has
# unwind data, so that a stack walk from the plugin's stub goes on through it to its callers.
    .intel_syntax noprefix
    .section .lvlup,"xr"
    .org 0xE80, 0xCC
    .globl GameLevelUp
GameLevelUp:
    .seh_proc GameLevelUp
    push rbx
    .seh_pushreg rbx
    push rsi
    .seh_pushreg rsi
    push rdi
    .seh_pushreg rdi
    sub rsp, 0x30
    .seh_stackalloc 0x30
    .seh_endprologue
    movzx esi, cx
    movzx eax, dx
    movzx ebx, r8b
    mov rdi, r9
    .org 0xEBA, 0x90
    .globl LevelUpSite
LevelUpSite:
    .byte 0x40, 0x2A, 0xDE              # sub bl, sil
    .byte 0x02, 0xC3                    # add al, bl
    .byte 0x88, 0x87                    # mov [rdi + 0x10], al
    .long 0x10
    .byte 0x88, 0x84, 0x24              # mov [rsp + 0x20], al
    .long 0x20
    movzx eax, byte ptr [rsp + 0x20]
    add rsp, 0x30
    pop rdi
    pop rsi
    pop rbx
    ret
    .seh_endproc

# Where a thread set at the site's second instruction returns to from GameLevelUp, with the
# routine's result in EAX: on to HeldThreadDone, which ends the thread.
    .text
    .globl HeldThreadLanding
HeldThreadLanding:
    and rsp, -16
    sub rsp, 32
    mov ecx, eax
    call HeldThreadDone
    int3
