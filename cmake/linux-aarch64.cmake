# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit, ARM servers) with Debian's cross
# compiler; the tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BOPSLATE_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
