#!/bin/sh
# Replaces the golden pictures with what the demos and the example show now on the simulated
# board, the enlarged copies in docs/panel/ that the README shows, and the record of the bytes
# each demo sends (wire.txt). Look at every new picture, and at what changed on the wire, before
# committing them: they are the reference the program tests hold every later run to, on every
# processor.
#   usage: tests/programs/update_goldens.sh [build-folder]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
docs="$here/../../docs/panel"
build=${1:-build}
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES
. "$build/epdkit-build.sh"
mkdir -p "$docs"
for program in $EPD_BOARD_LIBRARIES; do
    out=$(mktemp -d)
    EPD_SIM_OUT="$out/1" EPD_SIM_TRACE=0 "$build/bin/epd_demo_$program" >/dev/null
    EPD_SIM_OUT="$out/2" EPD_SIM_TRACE=0 EPD_SIM_SCALE=2 "$build/bin/epd_demo_$program" >/dev/null
    rm -rf "$here/golden/$program"
    mkdir -p "$here/golden/$program"
    cp "$out"/1/refresh-*.png "$here/golden/$program/"
    rm -f "$docs/$program"-*.png
    for picture in "$out"/2/refresh-*.png; do
        cp "$picture" "$docs/$program-$(basename "$picture" | sed 's/refresh-//')"
    done
    rm -rf "$out"
    echo "golden/$program: $(ls "$here/golden/$program" | wc -l) pictures"
done
EPD_UPDATE_GOLDENS=1 "$build/bin/program_test" --gtest_filter='Programs/DemoWire.*' >/dev/null
for program in $EPD_BOARD_LIBRARIES; do
    echo "golden/$program/wire.txt: $(grep -vc '^#' "$here/golden/$program/wire.txt") commands"
done

# The example card, from the build that the install check made against the installed kit.
example="$build/tests/install/installed/lgpio_sim/cmake/status_card"
if [ -x "$example" ]; then
    out=$(mktemp -d)
    EPD_SIM_OUT="$out/1" EPD_SIM_TRACE=0 "$example" 07:45:30 31 64 >/dev/null
    EPD_SIM_OUT="$out/2" EPD_SIM_TRACE=0 EPD_SIM_SCALE=2 "$example" 07:45:30 31 64 >/dev/null
    mkdir -p "$here/golden/example"
    cp "$out/1/refresh-01.png" "$here/golden/example/refresh-01.png"
    cp "$out/2/refresh-01.png" "$docs/example-01.png"
    rm -rf "$out"
    echo "golden/example: 1 picture"
else
    echo "golden/example: not remade; run ctest -R InstallCheck in $build first" >&2
fi
