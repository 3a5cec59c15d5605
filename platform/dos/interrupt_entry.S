// The entry stubs through which the hardware enters the program's interrupt handlers. An
// interrupt can arrive in any code: our own foreground, one of our handlers, or DOS or the BIOS
// (which may run on a stack of their own). The compiled handlers assume what our own code
// always has: DS = ES = SS = our segment (gcc -m16 forms the address of a local from SS but
// dereferences it through DS), a clear direction flag, and an ESP whose upper half is zero. They
// may change every 32-bit general register and FS/GS. So a stub
//   - saves EAX..EBP whole, DS, ES, FS, GS;
//   - keeps the current stack when SS is already ours (it interrupted our foreground, or nests
//     inside one of our handlers), and otherwise switches to our interrupt stack;
//   - clears the direction flag, loads DS and ES, calls the handler, and restores it all.
// A handler entered from foreign code takes FOREIGN_FRAME_BYTES of the interrupt stack while it
// runs: should the system's tick handler it chains to enable interrupts on a stack of its own,
// a nested entry then starts below the outer handler's frame instead of on top of it.

    .code16

    .set FOREIGN_FRAME_BYTES, 512

    .data
    .align 2
foreign_entry_sp:
    .word   __interrupt_stack_top

    .section .text.interrupt_entry, "ax", @progbits
    .globl bus_interrupt_stub_0
    .globl bus_interrupt_stub_1

bus_interrupt_stub_0:
    pushl   %eax
    mov     $interrupt_handlers, %ax
    jmp     .Lenter
bus_interrupt_stub_1:
    pushl   %eax
    mov     $interrupt_handlers + 4, %ax

    // AX: address of the handler's slot in interrupt_handlers (offsets in our segment).
.Lenter:
    pushl   %ebx
    pushl   %ecx
    pushl   %edx
    movl    %esp, %ebx                  // the interrupted SS:ESP, put back exactly at the end
    mov     %ss, %cx
    mov     %cs, %dx                    // tiny model: CS is our segment
    cmp     %dx, %cx
    je      .Lon_our_stack
    mov     %dx, %ss                    // no interrupt can come between these two moves
    movzwl  %cs:foreign_entry_sp, %esp
    subw    $FOREIGN_FRAME_BYTES, %cs:foreign_entry_sp
.Lon_our_stack:
    movzwl  %sp, %esp
    push    %cx
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushl   %ebp
    push    %ds
    push    %es
    push    %fs
    push    %gs
    cld
    mov     %dx, %ds
    mov     %dx, %es
    mov     %ax, %bx
    calll   *(%bx)

    cli                                 // the handler may have enabled interrupts
    pop     %gs
    pop     %fs
    pop     %es
    pop     %ds
    popl    %ebp
    popl    %edi
    popl    %esi
    popl    %ebx
    pop     %cx
    mov     %cs, %dx
    cmp     %dx, %cx
    je      .Lback_on_interrupted_stack
    addw    $FOREIGN_FRAME_BYTES, %cs:foreign_entry_sp
.Lback_on_interrupted_stack:
    mov     %cx, %ss
    movl    %ebx, %esp
    popl    %edx
    popl    %ecx
    popl    %ebx
    popl    %eax
    iretw

    .section .note.GNU-stack, "", @progbits
