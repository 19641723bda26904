// faults.cpp — the bench's fault layer: wrapped around the model's DOS file and memory calls
// after every power-on, it counts each call and makes the one a test chose fail (an error,
// a short transfer, or no memory), then passes every other call through unchanged.
#include <signal.h>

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
    uint32_t signalAtOperation;  // 0: none; else the file operation before which the signal comes
    int signalToRaise;
};
FaultRecord& record = *static_cast<FaultRecord*>(SharedRecord(sizeof(FaultRecord)));

const SimFileCalls* files = nullptr;      // the layer this one wraps
const SimMemoryCalls* memory = nullptr;

// Every file call passes here first: it counts, and an armed error fault fires on its number.
bool InjectedError(uint16_t* error) {
    ++record.fileOperations;
    if (record.signalAtOperation == record.fileOperations) {
        record.signalAtOperation = 0;
        raise(record.signalToRaise);
    }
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

uint16_t CreateNew(const char* path, uint16_t* handle) {
    uint16_t error;
    return InjectedError(&error) ? error : files->createNew(path, handle);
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

uint16_t Delete(const char* path) {
    uint16_t error;
    return InjectedError(&error) ? error : files->remove(path);
}

uint16_t Rename(const char* from, const char* to) {
    uint16_t error;
    return InjectedError(&error) ? error : files->rename(from, to);
}

uint16_t Replace(const char* from, const char* to) {
    uint16_t error;
    return InjectedError(&error) ? error : files->replace(from, to);
}

uint16_t MakeDirectory(const char* path) {
    uint16_t error;
    return InjectedError(&error) ? error : files->makeDirectory(path);
}

uint16_t RemoveDirectory(const char* path) {
    uint16_t error;
    return InjectedError(&error) ? error : files->removeDirectory(path);
}

uint16_t Lock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    uint16_t error;
    return InjectedError(&error) ? error : files->lock(handle, offset, bytes);
}

uint16_t Unlock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    uint16_t error;
    return InjectedError(&error) ? error : files->unlock(handle, offset, bytes);
}

uint16_t Find(const char* name, uint8_t attributes, bool* found, FoundEntry* entry) {
    *found = false;
    *entry = FoundEntry{};
    uint16_t error;
    return InjectedError(&error) ? error : files->find(name, attributes, found, entry);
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

const SimFileCalls FaultFiles = {Open,   Create, CreateNew, Read, Write,  Seek,
                                 Close,  Delete, Rename,    Replace, MakeDirectory, RemoveDirectory,
                                 Lock,   Unlock, Find};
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

void SimSignalAtFileOperation(uint32_t nth, int signal) {
    record.signalAtOperation = record.fileOperations + (nth ? nth : 1);
    record.signalToRaise = signal;
}
