#!/bin/sh
# Builds the demo programs for the simulated board, one per board library, and runs them.
# What the panel shows lands as PNG files in out/<lib>/: out/lgpio/, out/wiringpi/
# (refresh-01.png, ... and trace.txt).
#   usage: ./demo.sh            settings of the simulated board: see the README
set -eu
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_BOARDS=SIM >/dev/null
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES
. build/epdkit-build.sh
demos=""
for lib in $EPD_BOARD_LIBRARIES; do
    demos="$demos epd_demo_$lib"
done
# shellcheck disable=SC2086  # $demos: one word per board library
cmake --build build -j"$(nproc)" --target $demos
for program in $EPD_BOARD_LIBRARIES; do
    echo "== epd_demo_$program"
    EPD_SIM_OUT="${EPD_SIM_OUT_ROOT:-out}/$program" "build/bin/epd_demo_$program"
    echo "== pictures in ${EPD_SIM_OUT_ROOT:-out}/$program/"
done
