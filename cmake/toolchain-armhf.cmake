# Cross build for 32-bit Raspberry Pi OS with Debian's cross compiler and the :armhf multiarch
# libraries. Debian's armhf targets ARMv7: the programs run on a Pi 2 and later, not on a
# Pi 1 or Zero (ARMv6). Programs run on the PC under qemu-user (scripts/cross-test.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# pkg-config of the target's libraries (pkgconf:armhf): the machine's own would give the
# PC's, which the linker refuses.
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config)
# Programs that CMake runs at build time (test discovery) and CTest runs go through qemu.
# No -L: the multiarch C library provides the target's loader, and -L breaks fork() in the
# guest.
# scripts/cross-test.sh sets the Pi's CPU for them (QEMU_CPU=cortex-a7); by hand, export it too.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
# GCC notes, for every vector of a struct, that its argument passing changed in GCC 7.1; the
# whole kit and its libraries come from one compiler, so the notes say nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
