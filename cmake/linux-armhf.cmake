# Cross build for 32-bit ARM Linux with hardware floating point (Raspberry Pi OS 32-bit on a
# Pi 2 or later: ARMv7, which Debian's armhf libraries need) with Debian's cross compiler; the
# tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOPSLATE_TARGET arm-linux-gnueabihf)
set(BOPSLATE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
