// memory.cpp — the simulated DOS's memory for the programs: the host's heap, behind a layer
// that can be wrapped.
#include <stdlib.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
void* HostAllocate(uint16_t bytes) { return malloc(bytes ? bytes : 1); }
void HostFree(void* block) { free(block); }

const SimMemoryCalls HostMemory = {HostAllocate, HostFree};
const SimMemoryCalls* layer = &HostMemory;
}  // namespace

void MemoryReset() { layer = &HostMemory; }

const SimMemoryCalls* SimMemoryLayer() { return layer; }
void SimSetMemoryLayer(const SimMemoryCalls* memory) { layer = memory ? memory : &HostMemory; }

void* AllocateMemory(uint16_t bytes) {
    Machine();
    return layer->allocate(bytes);
}

void FreeMemory(void* block) { layer->free(block); }
