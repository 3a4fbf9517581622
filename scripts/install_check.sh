#!/bin/sh
# Installs the kit from a build folder into WORK/prefix, as a user would, and builds the
# example in examples/ against the installed tree for every board of every board library:
# the simulated board always, the real library where the build linked it. Each is built with
# CMake's find_package into WORK/<board>/cmake and with pkg-config and make into
# WORK/<board>/make, the make build with flags of the user's own on its command line. Also
# checks which versions find_package accepts, and runs the example in Python against the
# installed Python package. Nothing outside WORK is touched.
#   usage: scripts/install_check.sh BUILD WORK
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$2
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_LIBDIR, ...
. "$build/epdkit-build.sh"

fail() {
    echo "install check: $*" >&2
    exit 1
}

# step LOG COMMAND...: runs the command with its output in WORK/LOG, shown if it fails.
step() {
    log="$work/$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        fail "failed: $*"
    fi
}

# The real libraries' prefixes, for find_package of the real board targets.
prefixes="$work/prefix"
for lib in $EPD_BOARD_LIBRARIES; do
    eval "folder=\$EPD_BOARD_LIBRARY_DIR_$lib"
    [ -n "$folder" ] && prefixes="$prefixes;$(dirname "$folder")"
done

rm -rf "$work"
mkdir -p "$work"
step install.log cmake --install "$build" --prefix "$work/prefix"
pkgconfig="$work/prefix/$EPD_LIBDIR/pkgconfig"
[ -f "$pkgconfig/epdkit.pc" ] || fail "no epdkit.pc in $pkgconfig"

boards=""
for lib in $EPD_BOARD_LIBRARIES; do
    boards="$boards ${lib}_sim"
    eval "real=\$EPD_BOARD_REAL_$lib"
    [ "$real" = ON ] && boards="$boards $lib"
done
for board in $boards; do
    mkdir -p "$work/$board/make"
    step "$board/cmake.log" cmake -S "$root/examples" -B "$work/$board/cmake" \
        -DCMAKE_PREFIX_PATH="$prefixes" -DEPDKIT_BOARD="$board"
    step "$board/cmake-build.log" cmake --build "$work/$board/cmake"
    cp "$root/examples/Makefile" "$root/examples/status_card.cpp" "$root/examples/showcase.cpp" \
        "$root/examples/door_sign.cpp" "$work/$board/make/"
    # The kit's flags must add to the user's, not give way to them: without its -I the
    # program does not compile, and the link map shows that LDFLAGS reached the linker.
    pc=epdkit-$(echo "$board" | tr _ -)
    step "$board/make.log" env PKG_CONFIG_PATH="$pkgconfig" make -C "$work/$board/make" \
        BOARD="$pc" CXXFLAGS="-O1 -Wall" LDFLAGS="-Wl,-Map,status_card.map"
    [ -s "$work/$board/make/status_card.map" ] || fail "make $board: LDFLAGS were left out"
    step "$board/make-showcase.log" env PKG_CONFIG_PATH="$pkgconfig" make -C "$work/$board/make" \
        BOARD="$pc" CXXFLAGS="-O1 -Wall" showcase
    # The example that draws with the text layer, where the kit has it: CMake builds it by
    # itself when it finds epdkit::text.
    if [ -f "$pkgconfig/epdkit-text.pc" ]; then
        [ -x "$work/$board/cmake/door_sign" ] || fail "cmake $board: no door_sign though the kit has epdkit::text"
        step "$board/make-text.log" env PKG_CONFIG_PATH="$pkgconfig" make -C "$work/$board/make" \
            BOARD="$pc" CXXFLAGS="-O1 -Wall" door_sign
    fi
done

# Every header of the kit compiles together with both board libraries' headers, and a program
# with globals of the plainest names links with each board library's driver.
headers="-I$work/prefix/include"
for lib in $EPD_BOARD_LIBRARIES; do
    headers="$headers -I$work/prefix/include/epdkit/sim/$lib"
done
for lib in $EPD_BOARD_LIBRARIES; do
    # shellcheck disable=SC2046,SC2086  # the flags are words
    step "user-$lib.log" c++ -std=c++17 -Wall -Werror $headers \
        "$root/tests/install/user_program.cpp" -o "$work/user-$lib" \
        $(PKG_CONFIG_PATH="$pkgconfig" pkg-config --libs "epdkit-$lib-sim" epdkit-picture)
done

# find_package(epdkit <version>): 0.1 takes this 0.1.x; 1.0 takes none of 0.x.
mkdir -p "$work/version"
cat >"$work/version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(version_check CXX)
find_package(epdkit ${WANTED} CONFIG)
message(STATUS "epdkit ${WANTED}: found=${epdkit_FOUND} version=${epdkit_VERSION}")
EOF
for wanted in 0.1 1.0; do
    step "version/$wanted.log" cmake -S "$work/version" -B "$work/version/$wanted" \
        -DWANTED="$wanted" -DCMAKE_PREFIX_PATH="$work/prefix"
done
grep -q "epdkit 0.1: found=1 version=$EPD_VERSION" "$work/version/0.1.log" ||
    fail "find_package(epdkit 0.1) does not take $EPD_VERSION"
grep -q "epdkit 1.0: found=0" "$work/version/1.0.log" ||
    fail "find_package(epdkit 1.0) takes $EPD_VERSION"
# The Python package where the prefix's Python would find it: the example in Python, on the
# simulated board, draws its card.
if [ -n "$EPD_PYTHON_INSTALL_DIR" ]; then
    mkdir -p "$work/python"
    step python/example.log env PYTHONPATH="$work/prefix/$EPD_PYTHON_INSTALL_DIR" BOARD=sim \
        EPD_SIM_OUT="$work/python/out" /usr/bin/python3 "$root/examples/status_card.py" 07:45:30 31 64
    [ -f "$work/python/out/refresh-01.png" ] || fail "the Python example showed nothing"
    boards="$boards python"
fi
echo "installed into $work/prefix; the example built for$boards in $work"
