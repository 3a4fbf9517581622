#!/bin/sh
# Replaces the golden pictures with what the demos show now on the simulated board.
# Look at every new picture before committing them: they are the reference the program
# tests hold every later run to.
#   usage: tests/program/update_goldens.sh [build-folder]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
for program in lgpio wiringpi; do
    out=$(mktemp -d)
    EPD_SIM_OUT="$out" EPD_SIM_TRACE=0 "$build/bin/epd_demo_$program" >/dev/null
    rm -rf "$here/golden/$program"
    mkdir -p "$here/golden/$program"
    cp "$out"/refresh-*.png "$here/golden/$program/"
    rm -rf "$out"
    echo "golden/$program: $(ls "$here/golden/$program" | wc -l) pictures"
done
