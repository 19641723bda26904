// board.cpp — power-on of the simulated PC: every part's reset, in the order the parts depend
// on one another, then the routines of the layers wrapped around the model.
#include <stdio.h>
#include <stdlib.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr int ResetRoutineSlots = 8;

// Filled before main by the layers' own initialisers: a plain array, so that it is ready
// (zero) before any of them runs.
void (*resetRoutines[ResetRoutineSlots])();
int resetRoutineCount;
}  // namespace

void SimOnReset(void (*routine)()) {
    if (resetRoutineCount == ResetRoutineSlots) {
        fprintf(stderr, "simulated PC: more than %d reset routines\n", ResetRoutineSlots);
        abort();
    }
    resetRoutines[resetRoutineCount++] = routine;
}

void SimReset() {
    MachineReset();  // memory and vectors first: every other part keeps its state in there
    PicReset();
    UartReset();
    SocketsReset();
    BiosDataReset();
    VideoReset();
    KeyboardReset();
    SpeakerReset();
    FilesReset();
    MemoryReset();
    StartupReset();
    ServicesReset();
    SysopReset();
    for (int i = 0; i < resetRoutineCount; ++i) resetRoutines[i]();
}
