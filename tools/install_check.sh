#!/bin/sh
# Installs the kit from a build folder into WORK/prefix, as a user would, and builds the
# example in examples/ against the installed tree twice: with CMake's find_package into
# WORK/cmake, and with pkg-config and make into WORK/make. Nothing outside WORK is touched.
#   usage: tools/install_check.sh BUILD WORK
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2

# step LOG COMMAND...: runs the command with its output in WORK/LOG, shown if it fails.
step() {
    log="$work/$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "install check: failed: $*" >&2
        exit 1
    fi
}

rm -rf "$work"
mkdir -p "$work/make"
step install.log cmake --install "$build" --prefix "$work/prefix"
step cmake.log cmake -S "$root/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix"
step cmake-build.log cmake --build "$work/cmake"
cp "$root/examples/Makefile" "$root/examples/status_card.cpp" "$work/make/"
step make.log env PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" make -C "$work/make"
echo "installed into $work/prefix; the example built in $work/cmake and $work/make"
