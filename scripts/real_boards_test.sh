#!/bin/sh
# Builds and tests the kit as a Raspberry Pi builds it, with the real board libraries, on any
# machine. The simulated board's stand-ins are installed as if they were the real libraries:
# their headers and lib<name>.so under the real names, each in a prefix of its own that is on
# no default path. The kit is configured against them (EPD_BOARDS=REAL, CMAKE_PREFIX_PATH),
# every program is built, and the program tests run on those programs themselves; then the
# install tests: cmake --install, the example for every board by CMake and by pkg-config, and
# cpack -G DEB refusing a package whose programs would not find the board libraries. Last, the
# kit installed as cmake --install puts it: its programs and Python modules find the board
# libraries in their prefixes by their RUNPATH, with no search path of the build's, and run
# as the programs of the build do, byte for byte.
#   usage: scripts/real_boards_test.sh BUILD WORK [KIT_BUILD]
# BUILD is a configured build folder of the kit, which builds the stand-ins; WORK gets the
# stand-ins' prefixes (WORK/stand-ins/<lib>) and the kit installed; KIT_BUILD the build on the
# stand-ins (WORK/build by default). The compiler cache takes what this build shares with
# BUILD only where the two lie as deep in the tree (ccache makes their paths relative to the
# folder each compile runs in): test.sh puts them side by side. JOBS=<n> limits the parallel
# jobs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
    echo "real boards: $*" >&2
    exit 1
}
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
mkdir -p "${3:-$work/build}"
kit_build=$(cd "${3:-$work/build}" && pwd)
jobs=${JOBS:-$(nproc)}
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES
. "$build/epdkit-build.sh"

targets=""
prefixes=""
for lib in $EPD_BOARD_LIBRARIES; do
    targets="$targets epd_stand_in_$lib"
    prefixes="$prefixes${prefixes:+;}$work/stand-ins/$lib"
done

echo "== the stand-ins, installed as the real board libraries in $work/stand-ins"
# shellcheck disable=SC2086  # $targets: one word per board library
cmake --build "$build" -j"$jobs" --target $targets
for lib in $EPD_BOARD_LIBRARIES; do
    rm -rf "$work/stand-ins/$lib"
    cmake --install "$build" --component "stand_in_$lib" --prefix "$work/stand-ins/$lib" >/dev/null
done

echo "== the kit on the real board libraries, in $kit_build"
cmake -S "$root" -B "$kit_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_PREFIX_PATH="$prefixes" -DEPD_BOARDS=REAL -DEPD_TEST_PROGRAMS_AS_BUILT=ON \
    -DEPD_TEST_SOURCE_FLAGS=-O0 -DEPD_TEST_TIERS="programs;install" -DEPD_BUILD_BENCH=OFF >/dev/null
cmake --build "$kit_build" -j"$jobs"

# The programs load the board libraries from their prefixes: they are what the tests run.
for lib in $EPD_BOARD_LIBRARIES; do
    for program in "$kit_build/bin/epd_demo_$lib" "$kit_build/bin/epd_show_$lib"; do
        if ! ldd "$program" | grep -q "$work/stand-ins/$lib/"; then
            ldd "$program"
            echo "$program does not load the $lib library of $work/stand-ins/$lib" >&2
            exit 1
        fi
        # The stand-in defines the kit's clock, as the simulated board does: the link must
        # have taken it from there, and left the platform's clock out.
        if ! nm -C "$program" | grep -q ' U epd::MonotonicNs()'; then
            echo "$program has a clock of its own, not the $lib stand-in's" >&2
            exit 1
        fi
    done
done
# The long memory runs (soak) measure the watch loop, the same code on either board library,
# and ran on the first build.
ctest --test-dir "$kit_build" -L 'programs|install' -LE soak --output-on-failure -j"$jobs"
echo "the real-library build passed its program and install tests"

echo "== the kit installed, in $work/installed: each program finds its board library"
rm -rf "$work/installed" "$work/runs"
DESTDIR="$work/installed" cmake --install "$kit_build" >"$work/install.log"
# shellcheck source=/dev/null  # the real build's: EPD_PREFIX, EPD_PYTHON_INSTALL_DIR
. "$kit_build/epdkit-build.sh"
installed=$work/installed$EPD_PREFIX
# run NAME PROGRAM ARGUMENT...: runs the program from WORK/runs/NAME, with nothing on the
# loader's search path, what the simulated board shows in out/ there and its panel's lock
# of its own; its standard output in stdout.
run() {
    mkdir -p "$work/runs/$1"
    name=$1
    shift
    (cd "$work/runs/$name" && env -u LD_LIBRARY_PATH EPD_SIM_OUT=out EPDKIT_LOCK="$PWD/lock" \
        "$@" >stdout 2>stderr) || { cat "$work/runs/$name/stderr"; fail "$name failed: $*"; }
}
picture=$root/tests/programs/golden/example/refresh-01.png
for lib in $EPD_BOARD_LIBRARIES; do
    folder=$work/stand-ins/$lib/lib
    for program in "epd_demo_$lib" "epd_show_$lib"; do
        runpath=$(readelf -d "$installed/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
        [ "$runpath" = "$folder" ] || fail "the installed $program has RUNPATH '$runpath', not $folder"
    done
    run "demo-$lib-built" "$kit_build/bin/epd_demo_$lib"
    run "demo-$lib-installed" "$installed/bin/epd_demo_$lib"
    run "show-$lib-built" "$kit_build/bin/epd_show_$lib" "$picture" --dither
    run "show-$lib-installed" "$installed/bin/epd_show_$lib" "$picture" --dither
    # The panel's state for a next run holds the machine's clock at the end of the run: the
    # one file of the two runs that differs.
    for what in demo show; do
        diff -r -x lock -x panel.state "$work/runs/$what-$lib-built" \
            "$work/runs/$what-$lib-installed" ||
            fail "the installed epd_${what}_$lib does not run as the built one does"
    done
    [ -f "$work/runs/show-$lib-installed/out/refresh-01.png" ] ||
        fail "the installed epd_show_$lib showed nothing"
done
if [ -n "$EPD_PYTHON_INSTALL_DIR" ]; then
    for lib in $EPD_BOARD_LIBRARIES; do
        run "python-$lib" env PYTHONPATH="$installed/$EPD_PYTHON_INSTALL_DIR" /usr/bin/python3 -c \
            "import epdkit; p = epdkit.Panel('$lib'); p.show(epdkit.Canvas()); p.close()"
        [ -f "$work/runs/python-$lib/out/refresh-01.png" ] ||
            fail "the installed module epdkit._$lib showed nothing"
    done
fi
echo "the installed programs and modules load the board libraries from their prefixes and run"
