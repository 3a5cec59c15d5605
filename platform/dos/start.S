// Start-up code of a .COM program: DOS jumps to offset 100h with CS = DS = ES = SS = the program
// segment prefix and SP near the top of the segment. From here to program_main everything that
// the compiled code takes for granted is made true, then the status comes back in EAX and the
// program ends through DOS.

    .code16

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld

    // The compiled code is 32-bit code in real mode, so the processor check comes first and is
    // written in 8086 instructions only: bits 12-15 of FLAGS are stuck at 1 on an 8086/8088 and
    // stuck at 0 on an 80286 in real mode; a 386 lets them change.
    pushf
    pop     %ax
    mov     %ax, %cx
    and     $0x0fff, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    and     $0xf000, %ax
    cmp     $0xf000, %ax
    je      .Lnot_386
    mov     %cx, %ax
    or      $0x7000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %cx
    popf
    test    $0x7000, %ax
    jz      .Lnot_386

    // DOS usually gives a .COM all free memory, but a smaller block is possible: the segment just
    // past it is at offset 2 of the program segment prefix. The bss and the stacks must fit.
    mov     %cs, %bx
    mov     0x2, %ax
    sub     %bx, %ax
    cmp     $__memory_paragraphs, %ax
    jb      .Lno_memory

    // A stack of our own whose 32-bit ESP has a clear upper half: the compiled code addresses
    // the stack through ESP and EBP in 32-bit form.
    cli
    mov     %bx, %ss
    movl    $__main_stack_top, %esp
    sti

    // The bss is not in the file: zero it (DS = ES = our segment, direction flag clear).
    xorl    %eax, %eax
    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    rep stosb

    // Break requests (Ctrl-C, Ctrl-Break) are ignored for the program's whole life, so that DOS
    // can never end it half-way with the timer, vector 8, the font or the screen changed. DOS
    // puts vector 23h back from the program segment prefix when the program ends.
    mov     $0x2523, %ax
    mov     $ignore_break, %dx
    int     $0x21

    mov     $__init_array_start, %si
.Lnext_constructor:
    cmp     $__init_array_end, %si
    jae     .Lconstructors_done
    calll   *(%si)
    add     $4, %si
    jmp     .Lnext_constructor
.Lconstructors_done:

    calll   _Z12program_mainv            // int program_main()
    mov     $0x4c, %ah                  // AL: the exit status
    int     $0x21

.Lnot_386:
    mov     $not_386_message, %dx
    mov     $not_386_message_end - not_386_message, %cx
    mov     $2, %al
    jmp     .Lfail
.Lno_memory:
    mov     $no_memory_message, %dx
    mov     $no_memory_message_end - no_memory_message, %cx
    mov     $8, %al                     // DOS's own code for "insufficient memory"
.Lfail:
    push    %ax
    mov     $2, %bx                     // standard error
    mov     $0x40, %ah
    int     $0x21
    pop     %ax
    mov     $0x4c, %ah
    int     $0x21

ignore_break:
    iret

not_386_message:
    .ascii  "This program needs an 80386 or later processor.\r\n"
not_386_message_end:
no_memory_message:
    .ascii  "Not enough memory to run this program.\r\n"
no_memory_message_end:

    .section .note.GNU-stack, "", @progbits
