// cpu.cpp — the processor's side of the PC for the DOS build: the BIOS and DOS call glove
// boxes, ports, the interrupt flag and the interrupt vectors.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

// ---- BIOS and DOS call glove boxes -------------------------------------------------------------
bool Int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 :
                 : "memory", "esi", "edi");
    return carry;
}

// The calls that take SI and DI as well: the region lock's length, the rename's new name (ES:DI,
// and ES is DS in the small model).
bool Int21(Registers& r, uint16_t si, uint16_t di) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 :
                 : "memory");
    return carry;
}

void Int10(Registers& r) {
    // Some BIOSes lose BP (and DS) in the scroll services.
    asm volatile("pushl %%ebp; pushw %%ds; int $0x10; popw %%ds; popl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory", "esi", "edi", "cc");
}

uint16_t CodeSegment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// ---- Ports and the interrupt flag ---------------------------------------------------------------
// PortIn, PortOut, InterruptsOff and InterruptsOn are inline (platform_inline.h).

// ---- Vectors -----------------------------------------------------------------------------------
FarAddress GetVector(uint8_t vector) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | vector);
    uint16_t offset, segment;
    // AH=35h answers in ES:BX; ES is put back at once, the compiler relies on ES = DS.
    asm volatile("pushw %%es; int $0x21; movw %%es, %%dx; popw %%es"
                 : "+a"(ax), "=b"(offset), "=d"(segment)
                 :
                 : "memory");
    return FarAddress{offset, segment};
}

namespace {
constexpr uint8_t VectorSlots = 8;  // the programs take 1Bh, 23h, 24h and one serial IRQ
uint8_t takenVector[VectorSlots];
FarAddress takenOriginal[VectorSlots];
uint8_t takenCount = 0;
}  // namespace

void SetVector(uint8_t vector, FarAddress handler) {
    bool known = false;
    for (uint8_t i = 0; i < takenCount; ++i) known = known || takenVector[i] == vector;
    if (!known && takenCount < VectorSlots) {
        takenVector[takenCount] = vector;
        takenOriginal[takenCount] = GetVector(vector);
        ++takenCount;
    }
    uint16_t ax = static_cast<uint16_t>(0x2500 | vector);
    asm volatile("pushw %%ds; movw %%bx, %%ds; int $0x21; popw %%ds"
                 : "+a"(ax)
                 : "b"(handler.segment), "d"(handler.offset)
                 : "memory");
}

void RestoreVectors() {
    while (takenCount > 0) {
        --takenCount;
        uint16_t ax = static_cast<uint16_t>(0x2500 | takenVector[takenCount]);
        FarAddress was = takenOriginal[takenCount];
        asm volatile("pushw %%ds; movw %%bx, %%ds; int $0x21; popw %%ds"
                     : "+a"(ax)
                     : "b"(was.segment), "d"(was.offset)
                     : "memory");
    }
}

extern "C" {
void (*IrqBody)() = nullptr;
}

FarAddress IrqEntry(void (*body)()) {
    IrqBody = body;
    return FarAddress{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&IrqEntryStub)), CodeSegment()};
}
