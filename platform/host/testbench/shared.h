// shared.h — memory that the test bench's records keep in, shared by a parent and its forked
// children. Private to platform/host/testbench.
#pragma once

#include <stddef.h>

// A zeroed MAP_SHARED mapping of `bytes`, reserved but not filled (pages cost nothing until
// used); made before main by the bench's parts, so that every forked child has it.
void* SharedRecord(size_t bytes);
