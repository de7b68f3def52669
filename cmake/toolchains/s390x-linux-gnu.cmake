# Cross build for big-endian 64-bit s390x Linux, with Debian's cross compilers
# (g++-s390x-linux-gnu). Built programs run under qemu-user, with the target's
# libraries found in its sysroot; CTest and the tests that start the tool use
# the same emulator command.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CONDENSE_TARGET_TRIPLE s390x-linux-gnu)
set(CMAKE_C_COMPILER ${CONDENSE_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CONDENSE_TARGET_TRIPLE}-g++)

# Libraries and headers come from the target's tree only; programs (the
# build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CONDENSE_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x;-L;/usr/${CONDENSE_TARGET_TRIPLE})
