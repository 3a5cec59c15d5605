/* A tiny-model .COM: DOS loads the file at offset 100h of one segment, right after the program
   segment prefix, with CS = DS = ES = SS. Code, tables, data, the zero-filled bss (the sample
   buffer among it) and both stacks share that one 64 KB segment; offsets are the linked
   addresses, so nothing is relocated at load time. Only code, tables and data are in the file. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

MAIN_STACK_BYTES = 2048;
/* Handlers entered from DOS or BIOS code running on a stack of its own switch to this one. */
INTERRUPT_STACK_BYTES = 1024;

SECTIONS
{
    . = 0x100;

    .text : {
        KEEP(*(.text.start))                 /* the entry point must be the file's first byte */
        *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
    }

    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }

    .data : {
        *(.data .data.*)
        *(program_state)
    }
    __file_end = .;

    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    .stacks (NOLOAD) : ALIGN(4) {
        . += INTERRUPT_STACK_BYTES;
        __interrupt_stack_top = .;
        . += MAIN_STACK_BYTES;
        __main_stack_top = .;
    }

    /* Paragraphs of memory the program needs from the start of its segment. */
    __memory_paragraphs = (__main_stack_top + 15) / 16;

    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.got .got.plt .plt .rel.* .dynamic .dynsym .dynstr .hash .gnu.hash .interp)
    }
}

ASSERT(__main_stack_top <= 0x10000,
       "the program does not fit in one 64 KB segment (code, data, bss and stacks)")
ASSERT(SIZEOF(.init_array) % 4 == 0, "unexpected .init_array layout")
