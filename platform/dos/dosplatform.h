// dosplatform.h — what the DOS platform's own files share: the start-up state and the stubs.
#pragma once

#include <stdint.h>

extern "C" {
extern uint16_t DosPsp;                 // segment of our program segment prefix
extern volatile uint8_t BreakFlag;      // set by BreakStub (INT 1Bh)
extern void (*IrqBody)();               // what IrqEntryStub calls
void IrqEntryStub();
void BreakStub();
void CtrlCStub();
void CriticalErrorStub();
extern uint8_t __bss_end[];              // the heap starts here
}

uint16_t CodeSegment();
void RestoreVectors();  // every vector SetVector changed, back to what it held first
void HeapInit();

// BIOS and DOS calls go through these, so the inline asm stays in one place. The register
// values go in and come back; `carry` is the carry flag the service returned.
struct Registers {
    uint16_t ax, bx, cx, dx;
};
bool Int21(Registers& r);  // DS:DX, where a call takes a pointer, is our data segment
bool Int21(Registers& r, uint16_t si, uint16_t di);
void Int10(Registers& r);
