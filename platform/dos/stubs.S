# stubs.S — real-mode interrupt entries: the hardware-interrupt entry and the small handlers
# the platform installs at start-up (Ctrl-Break, Ctrl-C, critical error).
#
# Written as .code16, not .code16gcc: there push %ds, pushf and far calls silently become
# 32-bit. An interrupt may arrive while DOS or the BIOS runs on its own stack with its own DS,
# so the entry finds our data segment in a word kept in the code segment and moves to a
# private stack in our data segment before any compiled code runs.
        .code16

        .section .text.dosdata,"ax",@progbits
        .globl  DosDataSegment
DosDataSegment:
        .word   0                       # written once by the start-up code

        .section .text.irqentry,"ax",@progbits
        .globl  IrqEntryStub
IrqEntryStub:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs:DosDataSegment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %cx                # the interrupted stack, kept on the private one
        movl    %esp, %edx
        movw    %ax, %ss                # a move to SS holds interrupts off for one instruction,
        movl    $IrqStackTop, %esp      # so SS:ESP is never half switched
        pushl   %ecx
        pushl   %edx
        cld
        calll   *IrqBody                # the C++ body returns with retl; it sends its own EOI
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iret

# INT 1Bh: the BIOS calls it when Ctrl-Break is pressed. Only note it; the console acts on it
# at its next key read or write, where it is safe to end the program.
        .section .text.breakstub,"ax",@progbits
        .globl  BreakStub
BreakStub:
        pushw   %ds
        pushw   %ax
        movw    %cs:DosDataSegment, %ax
        movw    %ax, %ds
        movb    $1, BreakFlag
        popw    %ax
        popw    %ds
        iret

# INT 23h: DOS calls it when it sees ^C during one of its own calls. Returning with IRET tells
# DOS to carry on with the call; DOS never ends the program behind the exit chain's back.
# The decision belongs to the console's Ctrl-Break rule.
        .section .text.ctrlcstub,"ax",@progbits
        .globl  CtrlCStub
CtrlCStub:
        iret

# INT 24h: critical error (drive not ready, disk write-protected). AL = 3 answers "fail", so
# the DOS call returns an error (the file-failure rule) instead of asking Abort, Retry, Fail?
# on a node nobody watches.
        .section .text.criticalstub,"ax",@progbits
        .globl  CriticalErrorStub
CriticalErrorStub:
        movb    $3, %al
        iret

        .section .bss.irqstack,"aw",@nobits
        .balign 4
        .globl  IrqStackTop
IrqStack:
        .skip   1024                    # bytes; the receive body needs a few dozen
IrqStackTop:
