# What the Linux cross builds share: the compiler named by BOPSLATE_TARGET, its own libraries
# and headers under /usr/BOPSLATE_TARGET, and qemu-user to run what it builds (tests, and the
# program listing of GoogleTest's discovery).
set(CMAKE_CXX_COMPILER ${BOPSLATE_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${BOPSLATE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT BOPSLATE_QEMU)
  set(BOPSLATE_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(BOPSLATE_QEMU_PATH ${BOPSLATE_QEMU})
# Everything is linked statically, the tests too, so qemu needs no root of the target's files
# (with one, -L, it would look for every absolute path there first).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(BOPSLATE_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOPSLATE_QEMU_PATH})
endif()
