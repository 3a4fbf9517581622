#!/bin/sh
# Builds both demo programs for the simulated board and runs them. What the panel shows
# lands as PNG files in out/lgpio/ and out/wiringpi/ (refresh-01.png, ... and trace.txt).
#   usage: ./demo.sh            settings of the simulated board: see the README
set -eu
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_LGPIO=SIM -DEPD_WIRINGPI=SIM >/dev/null
cmake --build build -j"$(nproc)" --target epd_demo_lgpio epd_demo_wiringpi
for program in lgpio wiringpi; do
    echo "== epd_demo_$program"
    EPD_SIM_OUT="${EPD_SIM_OUT_ROOT:-out}/$program" "build/bin/epd_demo_$program"
    echo "== pictures in ${EPD_SIM_OUT_ROOT:-out}/$program/"
done
