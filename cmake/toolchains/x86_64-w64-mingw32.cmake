# Cross build for 64-bit Windows, with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64), in their POSIX threads flavour, which has the C++
# threads that the library's users and its tests rely on. Built programs run
# under wine: CTest runs the test programs through it, and they start the tool
# as Windows programs do.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CONDENSE_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CONDENSE_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CONDENSE_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CONDENSE_TARGET_TRIPLE}-windres)

# Libraries and headers come from the target's tree only; programs (the
# build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CONDENSE_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine, through a script that starts again a program that wine ended before
# it began (see wine-run.sh); another command can be given with
# -DCMAKE_CROSSCOMPILING_EMULATOR=...
if(NOT DEFINED CACHE{CMAKE_CROSSCOMPILING_EMULATOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
