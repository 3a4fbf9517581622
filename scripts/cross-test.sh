#!/bin/sh
# Cross-builds the whole kit (product, simulated board, tests, tools) for a Raspberry Pi
# processor and runs, under qemu-user, the tests whose results depend on the processor (CTest
# label cross: the panel protocol, drawing, fonts, text, picture decoding, the watch's units,
# the simulated board, and the demos' output, pictures and wire record), or with --all every
# test, the show programs' own included.
#   usage: scripts/cross-test.sh arm64|armhf [--all]     (JOBS=<n> to limit parallel jobs)
# Run as root, it installs what is missing (the target's Debian architecture, its cross
# compiler, qemu-user-static and the target's libraries); otherwise it says what to install.
set -eu
cd "$(dirname "$0")/.."

case "${1:-}" in
    arm64)
        machine=aarch64
        qemu=qemu-aarch64-static
        # The Pi 3's core, the oldest this build is for. qemu's default CPU has pointer
        # authentication, which no Pi has, and computes every signature of the kit's
        # -mbranch-protection (two per call of a function that calls another) in software:
        # that made the suite twice as slow as armhf's. On these cores, as on the Pis, the
        # signing instructions do nothing, and an instruction that a Pi 3 lacks faults.
        cpu=cortex-a53
        # ELF header of a 64-bit little-endian AArch64 program (e_machine 183), and its mask.
        magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
        ;;
    armhf)
        machine=arm
        qemu=qemu-arm-static
        # The Pi 2's core, the oldest that Debian's armhf (ARMv7) runs on.
        cpu=cortex-a7
        # ELF header of a 32-bit little-endian ARM program (e_machine 40), and its mask.
        magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
        ;;
    *)
        echo "usage: $0 arm64|armhf [--all]" >&2
        exit 2
        ;;
esac
arch=$1
case "${2:-}" in
    "") selection="-L cross" ;;
    --all) selection="" ;;
    *)
        echo "usage: $0 arm64|armhf [--all]" >&2
        exit 2
        ;;
esac
# Any executable or shared object (e_type 2 or 3) of any OS ABI.
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
jobs=${JOBS:-$(nproc)}
build=build-$arch
# qemu reads its CPU from the environment: every target program that runs from here on (test
# discovery in the build, the tests, the programs they start) runs on the Pi's core.
export QEMU_CPU="$cpu"

# --- what the cross build needs --------------------------------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
    [ "$(dpkg --print-architecture)" != "$arch" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "the $arch packages are not available: run sudo dpkg --add-architecture $arch" >&2
        exit 1
    fi
    echo "adding the $arch architecture to dpkg"
    dpkg --add-architecture "$arch"
fi
scripts/deps.sh "crossbuild-essential-$arch" qemu-user-static "libstdc++6:$arch" \
    "libpng-dev:$arch" "libjpeg62-turbo-dev:$arch" "libgtest-dev:$arch" "pkgconf:$arch" ccache
# The text layer's libraries for the target, and the fonts its tests draw with (fonts are the
# same files on every architecture).
scripts/deps.sh "libfreetype-dev:$arch" "libfontconfig-dev:$arch" "libharfbuzz-dev:$arch" \
    "libfribidi-dev:$arch" libharfbuzz-bin fonts-dejavu-core fonts-terminus-otb fonts-unifont \
    xfonts-terminus fonts-lohit-deva fonts-tlwg-loma-otf
# The bridges' client libraries for the target; the broker, openssl and Python that their tests
# run are this machine's.
scripts/deps.sh "libmosquitto-dev:$arch" "libcurl4-openssl-dev:$arch" nlohmann-json3-dev mosquitto \
    mosquitto-clients openssl
# The web page's libraries for the target.
scripts/deps.sh "libmicrohttpd-dev:$arch" "libsodium-dev:$arch"

# --- build -----------------------------------------------------------------------------------
# Through the compiler cache (~/.cache/ccache), with paths taken relative to the tree, so that
# a second run, or one in another clone, compiles only what changed.
export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER-ccache}"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR-$PWD}"
# Optimised as ./test.sh builds (-O2), but without debug information, which would cost a third
# of the build time and serves no one here; the tests' own sources at -O1, which compile in
# less time and run as fast under qemu as at -O2 (unoptimised they run half again as long
# there: every instruction is emulated). The benchmarks are measurements, not tests, and are
# left out.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DEPD_BOARDS=SIM \
    -DEPD_TEST_SOURCE_FLAGS=-O1 -DEPD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"

# --- test under qemu -------------------------------------------------------------------------
# No test may hang the run: one still running after 5 minutes fails (the slowest take seconds).
# shellcheck disable=SC2086  # $selection: none or two words
set -- ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 $selection
# The program tests start the demos and the tools as processes, so the kernel itself must hand
# $arch programs to qemu. Where the machine has no such handler, one is registered in a private
# binfmt_misc of a user and mount namespace of our own (Linux 6.7 or later), which leaves the
# machine as it was. The F flag opens qemu now, so it is found from any mount namespace.
if [ -r "/proc/sys/fs/binfmt_misc/qemu-$machine" ] &&
    grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$machine"; then
    "$@"
else
    interpreter=$(command -v "$qemu")
    unshare --user --map-root-user --mount sh -eu -c '
        binfmt=$(mktemp -d)
        if ! mount -t binfmt_misc binfmt_misc "$binfmt"; then
            echo "cannot mount a private binfmt_misc (it needs Linux 6.7 or later); or" \
                 "register qemu for all programs with: sudo apt-get install binfmt-support" >&2
            exit 1
        fi
        printf ":qemu-$1:M::$2:$3:$4:F" >"$binfmt/register"
        shift 4
        exec "$@"
    ' sh "$machine" "$magic" "$mask" "$interpreter" "$@"
fi
echo "all ${selection:+cross-labelled }$arch tests passed"
