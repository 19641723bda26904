// stamprun_main.cpp — test-only DOS program: runs a program and times its DOS calls on the emulated clock.
//
// STAMPRUN FILE PROGRAM.EXE [ARGS...]: hooks INT 21h and INT 28h, runs the program (INT 21h
// AX=4B00h) and writes to FILE one line per INT 21h call the program made, up to and including
// its first INT 28h (the idle call of its first wait for a key), as "tag irr count ticks" in
// hex: tag is the call's AH (FE for INT 28h), count the 8254's channel 0 counter, ticks the
// BIOS tick count at 40:6C, irr the 8259's request register (bit 0 set: a tick is due that the
// count at 40:6C does not hold yet). Channel 0 runs in mode 2 (rate generator, same 65536
// divisor, same 18.2 Hz tick) meanwhile: its counter then falls by one per 1.193182 MHz clock,
// where the BIOS's mode 3 falls by two and passes every value twice a tick. The last lines are
// "exec AX CARRY" and "exit CODE". Exits 0, or 1 when FILE cannot be written.
//
// The stamps sit in the code segment, so the stubs reach them through CS whatever DS the
// running program has; they stop at the first INT 28h, so the buffer holds the program's
// start-up and its first screen however long the program then waits.
#include "platform/dos/dosplatform.h"
#include "platform/pcports.h"
#include "platform/platform.h"

extern "C" {
extern uint8_t StampBuf[];
extern uint16_t StampCount;
extern uint8_t StampDone;
extern uint16_t StampExecAx, StampExecCarry;
void StampInt21();
void StampInt28();
}

// 8-byte records: tag, irr, counter (word), ticks (dword). 1024 of them: a start-up reads
// DOOR.SYS and the wall in blocks, far fewer calls than that.
asm(R"(
    .pushsection .text.stamprun,"ax",@progbits
    .code16
    .globl StampInt21, StampInt28, StampBuf, StampCount, StampDone
StampInt21:
    pushw %ax
    movb %ah, %al
    callw StampRecord
    popw %ax
    ljmpw *%cs:StampOld21
StampInt28:
    pushw %ax
    movb $0xFE, %al
    callw StampRecord
    movb $1, %cs:StampDone
    popw %ax
    ljmpw *%cs:StampOld28
StampRecord:
    cmpb $0, %cs:StampDone
    jne 9f
    pushw %bx
    pushw %cx
    pushw %dx
    pushw %ds
    movw %cs:StampCount, %bx
    cmpw $1024, %bx
    jae 8f
    movb %al, %cl
    movb $0, %al                # PitLatchChannel0 to PitControl, then the count from PitChannel0
    outb %al, $0x43
    inb $0x40, %al
    movb %al, %dl
    inb $0x40, %al
    movb %al, %dh
    movb $0x0A, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ch
    movw $0x40, %ax
    movw %ax, %ds
    shlw $3, %bx
    movw %cx, %cs:StampBuf(%bx)
    movw %dx, %cs:StampBuf+2(%bx)
    movw 0x6C, %ax
    movw %ax, %cs:StampBuf+4(%bx)
    movw 0x6E, %ax
    movw %ax, %cs:StampBuf+6(%bx)
    incw %cs:StampCount
8:  popw %ds
    popw %dx
    popw %cx
    popw %bx
9:  retw
    .p2align 2
    .globl StampOld21, StampOld28, StampSaveSs, StampSaveSp, StampExecAx, StampExecCarry
StampOld21: .word 0, 0
StampOld28: .word 0, 0
StampSaveSp: .long 0
StampSaveSs: .word 0
StampExecAx: .word 0
StampExecCarry: .word 0
StampCount: .word 0
StampDone: .byte 0
    .p2align 2
StampBuf: .space 8192
    .code16gcc
    .popsection
)");

namespace {
constexpr uint8_t DosVector = 0x21;
constexpr uint8_t IdleVector = 0x28;
constexpr uint16_t RecordBytes = 8;
constexpr uint16_t PspFcb1 = 0x5C, PspFcb2 = 0x6C;
constexpr uint8_t ExitNoFile = 1;

struct ExecBlock {
    uint16_t environment;  // 0: a copy of ours
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
};

char path[80];
uint8_t tail[128];  // length, text, CR
ExecBlock block;
char line[40];
uint8_t lineLength;

uint16_t CsWord(const void* at) { return FarRead16(CodeSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(at))); }

void SetPitMode(uint8_t mode) {
    PortOut(PitControl, mode);
    PortOut(PitChannel0, 0);  // 0: 65536, the BIOS's own divisor
    PortOut(PitChannel0, 0);
}

void Put(char c) { line[lineLength++] = c; }
void PutHex(uint32_t value, uint8_t digits) {
    for (int8_t shift = static_cast<int8_t>(4 * (digits - 1)); shift >= 0; shift -= 4)
        Put("0123456789ABCDEF"[(value >> shift) & 0xF]);
}
void PutText(const char* text) {
    while (*text) Put(*text++);
}
void WriteLine(uint16_t handle) {
    Put('\r');
    Put('\n');
    uint16_t put;
    DosWrite(handle, line, lineLength, &put);
    lineLength = 0;
}

void Exec() {
    asm volatile(
        "pushal\n\tpushw %%ds\n\tpushw %%es\n\tpushw %%fs\n\tpushw %%gs\n\t"
        "movw %%ss, %%cs:StampSaveSs\n\tmovl %%esp, %%cs:StampSaveSp\n\t"
        "movw %%ds, %%ax\n\tmovw %%ax, %%es\n\t"
        "movw $0x4B00, %%ax\n\tint $0x21\n\t"
        "cli\n\tmovw %%cs:StampSaveSs, %%ss\n\tmovl %%cs:StampSaveSp, %%esp\n\tsti\n\t"
        "movw %%ax, %%cs:StampExecAx\n\tsbbw %%ax, %%ax\n\tmovw %%ax, %%cs:StampExecCarry\n\t"
        "popw %%gs\n\tpopw %%fs\n\tpopw %%es\n\tpopw %%ds\n\tpopal"
        :
        : "d"(path), "b"(&block)
        : "memory", "cc");
}
}  // namespace

void ProgramMain() {
    char file[80];
    Argument(1, file, sizeof file - 1);
    Argument(2, path, sizeof path - 1);
    uint8_t length = 0;
    for (uint8_t i = 3; i <= ArgumentCount(); ++i) {
        char word[64];
        uint8_t n = Argument(i, word, sizeof word - 1);
        tail[1 + length++] = ' ';
        for (uint8_t k = 0; k < n && length < 125; ++k) tail[1 + length++] = static_cast<uint8_t>(word[k]);
    }
    tail[0] = length;
    tail[1 + length] = '\r';
    uint16_t dataSegment;
    asm("movw %%ds, %0" : "=r"(dataSegment));
    block = {0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)), dataSegment,
             PspFcb1, DosPsp, PspFcb2, DosPsp};

    FarAddress old21 = GetVector(DosVector), old28 = GetVector(IdleVector);
    asm volatile("movw %0, %%cs:StampOld21\n\tmovw %1, %%cs:StampOld21+2\n\t"
                 "movw %2, %%cs:StampOld28\n\tmovw %3, %%cs:StampOld28+2"
                 :
                 : "r"(old21.offset), "r"(old21.segment), "r"(old28.offset), "r"(old28.segment)
                 : "memory");
    uint16_t code = CodeSegment();
    SetPitMode(PitChannel0RateGenerator);
    SetVector(IdleVector, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(StampInt28)), code});
    SetVector(DosVector, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(StampInt21)), code});
    Exec();
    asm volatile("movb $1, %%cs:StampDone" : : : "memory");
    SetVector(DosVector, old21);
    SetVector(IdleVector, old28);
    SetPitMode(PitChannel0SquareWave);

    Registers r{0x4D00, 0, 0, 0};  // the child's exit code
    Int21(r);
    uint16_t handle;
    if (DosCreate(file, &handle) != 0) ExitProgram(ExitNoFile);
    uint16_t count = CsWord(&StampCount);
    uint16_t buffer = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(StampBuf));
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t at = static_cast<uint16_t>(buffer + i * RecordBytes);
        uint16_t tagIrr = FarRead16(code, at);
        PutHex(tagIrr & 0xFF, 2);
        Put(' ');
        PutHex(tagIrr >> 8, 2);
        Put(' ');
        PutHex(FarRead16(code, static_cast<uint16_t>(at + 2)), 4);
        Put(' ');
        PutHex(FarRead16(code, static_cast<uint16_t>(at + 4)) | static_cast<uint32_t>(FarRead16(code, static_cast<uint16_t>(at + 6))) << 16, 8);
        WriteLine(handle);
    }
    PutText("exec ");
    PutHex(FarRead16(code, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&StampExecAx))), 4);
    Put(' ');
    PutHex(FarRead16(code, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&StampExecCarry))), 4);
    WriteLine(handle);
    PutText("exit ");
    PutHex(r.ax & 0xFF, 2);
    WriteLine(handle);
    DosClose(handle);
}
