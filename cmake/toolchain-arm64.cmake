# Cross build for 64-bit Raspberry Pi OS (Pi 3, 4 and 5) with Debian's cross compiler and the
# :arm64 multiarch libraries. Programs run on the PC under qemu-user (scripts/cross-test.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config of the target's libraries (pkgconf:arm64): the machine's own would give the
# PC's, which the linker refuses.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
# Programs that CMake runs at build time (test discovery) and CTest runs go through qemu.
# No -L: the multiarch C library provides the target's loader, and -L breaks fork() in the
# guest.
# scripts/cross-test.sh sets the Pi's CPU for them (QEMU_CPU=cortex-a53); by hand, export it too.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
