// Interrupted code as hostile as DOS or the BIOS may be: every register the entry stubs must
// keep holds a pattern (32-bit halves included, ESP's upper half too), the direction flag is
// set, DS, ES, FS and GS point elsewhere, and SS can be moved so that it is not our segment
// (the same memory, seen through a segment some paragraphs higher).
// Called from compiled code (calll, -mregparm=3: the first argument in EAX).

#include "tests/dosbox/tools/register_probe.hpp"

    .code16

    .bss
    .align 4
wait_saved_esp:     .long 0
wait_saved_ss:      .word 0
    .align 4
int_saved_esp:      .long 0
int_saved_ss:       .word 0

    .text

// Saves the caller's state, then moves SS up by AX paragraphs and SP down by as many bytes times
// 16, which addresses the same stack memory through a segment that is not ours.
.macro ENTER_PROBE saved_ss, saved_esp
    pushal
    push    %ds
    push    %es
    push    %fs
    push    %gs
    pushf
    cli
    mov     %ss, %cs:\saved_ss
    movl    %esp, %cs:\saved_esp
    mov     %ss, %bx
    add     %ax, %bx
    shl     $4, %ax
    mov     %sp, %cx
    sub     %ax, %cx
    mov     %bx, %ss
    mov     %cx, %sp
    orl     $PROBE_PATTERN_ESP_UPPER, %esp
    movl    $PROBE_PATTERN_EAX, %eax
    movl    $PROBE_PATTERN_EBX, %ebx
    movl    $PROBE_PATTERN_ECX, %ecx
    movl    $PROBE_PATTERN_EDX, %edx
    movl    $PROBE_PATTERN_ESI, %esi
    movl    $PROBE_PATTERN_EDI, %edi
    movl    $PROBE_PATTERN_EBP, %ebp
    push    $PROBE_PATTERN_DS
    pop     %ds
    push    $PROBE_PATTERN_ES
    pop     %es
    push    $PROBE_PATTERN_FS
    pop     %fs
    push    $PROBE_PATTERN_GS
    pop     %gs
    std
.endm

.macro LEAVE_PROBE saved_ss, saved_esp
    cli
    mov     %cs:\saved_ss, %ss
    movl    %cs:\saved_esp, %esp
    popf
    pop     %gs
    pop     %fs
    pop     %es
    pop     %ds
    popal
    retl
.endm

// void probe_wait_for_ticks(uint16_t stack_paragraph_shift): halts with hostile registers until
// the handler has counted probe_ticks_remaining down to 0, then copies every register as it came
// back from the interrupts into probe_registers_after (layout: struct ProbeRegisters).
    .globl probe_wait_for_ticks
probe_wait_for_ticks:
    ENTER_PROBE wait_saved_ss, wait_saved_esp
.Lhalt:
    sti
    hlt
    cli
    cmpw    $0, %cs:probe_ticks_remaining
    jne     .Lhalt
    movl    %eax, %cs:probe_registers_after + 0
    movl    %ebx, %cs:probe_registers_after + 4
    movl    %ecx, %cs:probe_registers_after + 8
    movl    %edx, %cs:probe_registers_after + 12
    movl    %esi, %cs:probe_registers_after + 16
    movl    %edi, %cs:probe_registers_after + 20
    movl    %ebp, %cs:probe_registers_after + 24
    movl    %esp, %cs:probe_registers_after + 28
    mov     %ds, %cs:probe_registers_after + 32
    mov     %es, %cs:probe_registers_after + 34
    mov     %fs, %cs:probe_registers_after + 36
    mov     %gs, %cs:probe_registers_after + 38
    mov     %ss, %cs:probe_registers_after + 40
    pushf
    popw    %cs:probe_registers_after + 42
    LEAVE_PROBE wait_saved_ss, wait_saved_esp

// void probe_interrupt_on_foreign_stack(uint16_t stack_paragraph_shift): one INT 61h from the
// same hostile state; used from inside a handler to enter another one from a foreign stack.
    .globl probe_interrupt_on_foreign_stack
probe_interrupt_on_foreign_stack:
    ENTER_PROBE int_saved_ss, int_saved_esp
    int     $PROBE_SOFTWARE_INTERRUPT
    LEAVE_PROBE int_saved_ss, int_saved_esp

    .section .note.GNU-stack, "", @progbits
