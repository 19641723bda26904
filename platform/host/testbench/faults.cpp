// faults.cpp — the bench's fault layer: wrapped around the model's DOS file and memory calls
// after every power-on, it counts each call and makes the one a test chose fail (an error,
// a short transfer, or no memory), then passes every other call through unchanged.
#include "platform/host/testbench/shared.h"
#include "platform/host/testbench/testbench.h"

namespace {
struct FaultRecord {  // shared with forked children, so that the parent sees their counts
    uint32_t fileOperations;
    uint32_t faultAtOperation;  // 0: nothing armed
    SimFault faultKind;
    uint16_t faultError;
    uint32_t allocations;
    uint32_t allocationFailAt;  // 0: nothing armed
};
FaultRecord& record = *static_cast<FaultRecord*>(SharedRecord(sizeof(FaultRecord)));

const SimFileCalls* files = nullptr;      // the layer this one wraps
const SimMemoryCalls* memory = nullptr;

// Every file call passes here first: it counts, and an armed error fault fires on its number.
bool InjectedError(uint16_t* error) {
    ++record.fileOperations;
    if (record.faultAtOperation == record.fileOperations && record.faultKind == SimFault::Error) {
        record.faultAtOperation = 0;
        *error = record.faultError;
        return true;
    }
    return false;
}

// A short fault fires on the first transfer of its direction at or after its operation number.
uint16_t TransferSize(SimFault kind, uint16_t bytes) {
    if (bytes == 0 || record.faultAtOperation == 0 || record.faultKind != kind ||
        record.fileOperations < record.faultAtOperation)
        return bytes;
    record.faultAtOperation = 0;
    return bytes / 2;
}

uint16_t Open(const char* path, uint8_t mode, uint16_t* handle) {
    uint16_t error;
    return InjectedError(&error) ? error : files->open(path, mode, handle);
}

uint16_t Create(const char* path, uint16_t* handle) {
    uint16_t error;
    return InjectedError(&error) ? error : files->create(path, handle);
}

uint16_t Read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got) {
    uint16_t error;
    return InjectedError(&error) ? error : files->read(handle, buffer, TransferSize(SimFault::ShortRead, bytes), got);
}

// A write of 0 bytes sets the file's length: no transfer for a short fault to cut.
uint16_t Write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put) {
    uint16_t error;
    return InjectedError(&error) ? error : files->write(handle, buffer, TransferSize(SimFault::ShortWrite, bytes), put);
}

uint16_t Seek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position) {
    uint16_t error;
    return InjectedError(&error) ? error : files->seek(handle, distance, whence, position);
}

uint16_t Close(uint16_t handle) {
    uint16_t error;
    return InjectedError(&error) ? error : files->close(handle);
}

uint16_t Find(const char* name, bool* found) {
    *found = false;
    uint16_t error;
    return InjectedError(&error) ? error : files->find(name, found);
}

void* Allocate(uint16_t bytes) {
    ++record.allocations;
    if (record.allocationFailAt != 0 && record.allocations == record.allocationFailAt) {
        record.allocationFailAt = 0;
        return nullptr;
    }
    return memory->allocate(bytes);
}

void Free(void* block) { memory->free(block); }

const SimFileCalls FaultFiles = {Open, Create, Read, Write, Seek, Close, Find};
const SimMemoryCalls FaultMemory = {Allocate, Free};

// After every power-on: nothing armed, nothing counted, this layer around the model's own.
void ResetFaults() {
    record = FaultRecord{};
    files = SimFileLayer();
    memory = SimMemoryLayer();
    SimSetFileLayer(&FaultFiles);
    SimSetMemoryLayer(&FaultMemory);
}
const bool resetRegistered = (SimOnReset(ResetFaults), true);
}  // namespace

void SimFailFileOperation(uint32_t nth, SimFault kind, uint16_t error) {
    record.faultAtOperation = record.fileOperations + (nth ? nth : 1);
    record.faultKind = kind;
    record.faultError = error;
}

uint32_t SimFileOperations() { return record.fileOperations; }

void SimFailAllocation(uint32_t nth) { record.allocationFailAt = record.allocations + (nth ? nth : 1); }

uint32_t SimAllocations() { return record.allocations; }
