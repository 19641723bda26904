// shared.cpp — the test bench's shared records: anonymous MAP_SHARED mappings.
#include "platform/host/testbench/shared.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

void* SharedRecord(size_t bytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        perror("test bench: mmap");
        abort();
    }
    return at;
}
