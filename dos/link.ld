/* link.ld — the small-model layout: code from offset 0 of its own segment, then the data
   segment (constants, constructors, initialised data, then .bss) from offset 0 of another.
   The file image is the code, padded to a paragraph, followed by the data image; DOS puts the
   data segment right after the code, so SS (from the MZ header) = DS = ES. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The one place of these two: the start-up code, the heap, the MZ header (SP) and the build's
   size check all take them from here. */
__stack_top = 0xFFF0;      /* bytes: the stack grows down from the top of the data segment */
__stack_reserve = 8192;    /* bytes below __stack_top that the heap never hands out */
__heap_end = __stack_top - __stack_reserve;

SECTIONS
{
    .text 0 : AT(0) {
        KEEP(*(.text.entry))          /* the start-up code first, so a dump reads from entry */
        *(.text .text.*)
    }
    __code_end = .;
    __data_lma = ALIGN(LOADADDR(.text) + SIZEOF(.text), 16);

    /* Data offsets restart at 0: the data segment's own base paragraph (set here too, so a
       program without initialised data still starts .bss at 0). One output section for all
       of it: separate ones lose the load address when the first of them is empty, and the
       linker then puts them on top of the code. */
    . = 0;
    .data 0 : AT(__data_lma) {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
    }
    __data_image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*) *(.gnu*)
    }
}
