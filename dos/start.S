# start.S — program entry of the DOS build: segments, stack and .bss, then the platform.
#
# DOS enters a small-model .EXE with CS:IP from the header, SS:SP = our data segment:__stack_top and
# DS = ES = the PSP. The PSP is therefore not at DS:0; the platform keeps its segment and reads
# the command tail and environment pointer through far reads.
        .code16
        .section .text.entry,"ax",@progbits
        .globl  _start
_start:
        movw    %ss, %ax
        movw    %es, %bx                # the PSP segment, before ES changes
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:DosDataSegment # interrupt stubs load DS from the code segment
        movl    $__stack_top, %esp      # all of ESP: -m16 code addresses locals through it
        cld                             # the compiler assumes DF = 0 everywhere
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %bx, %eax               # regparm: first argument in EAX
        calll   PlatformStart           # never returns: it ends with INT 21h AH=4Ch
1:      hlt
        jmp     1b
