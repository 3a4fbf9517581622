#!/bin/sh
# Makes the Debian package of a build folder's install and checks what it holds: programs,
# libraries, headers under include/epdkit, the CMake package and the pkg-config files, no
# header in the system's own include folder, and Depends that name lgpio and wiringPi only
# where the build linked the real library. Prints the package's fields and files.
#   usage: tools/deb_check.sh BUILD WORK LGPIO_REAL WIRINGPI_REAL   (the last two ON or OFF)
set -eu
build=$1
work=$2
lgpio_real=$3
wiringpi_real=$4

fail() {
    echo "deb check: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack failed"
fi
deb=$(ls "$work"/epdkit_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | awk '{ print $6 }' | tee "$work/files"
depends=$(dpkg-deb --field "$deb" Depends)

for file in bin/epd_show_lgpio bin/epd_show_wiringpi bin/epd_picture bin/epd_demo_lgpio \
    bin/epd_demo_wiringpi include/epdkit/1in54_epd.h include/epdkit/epd_gui.h \
    include/epdkit/fonts.h include/epdkit/lgpio_port.h include/epdkit/epd_picture.h \
    include/epdkit/command_line.h \
    include/epdkit/sim/lgpio/lgpio.h include/epdkit/sim/wiringpi/wiringPi.h \
    lib/libepdkit_gui.a lib/libepdkit_fonts.a lib/libepdkit_driver_lgpio.a \
    lib/libepdkit_driver_wiringpi.a lib/libepdkit_lgpio_port.a lib/libepdkit_sim_lgpio.a \
    lib/libepdkit_picture.a lib/cmake/epdkit/epdkitConfig.cmake lib/pkgconfig/epdkit.pc \
    lib/pkgconfig/epdkit-lgpio-sim.pc; do
    grep -q "^\./usr/$file\$" "$work/files" || fail "the package lacks /usr/$file"
done
if grep -q '^\./usr/include/[^/][^/]*$' "$work/files"; then
    fail "the package puts headers straight into /usr/include"
fi

# expect_depends NAME REAL: the board library's package is in Depends exactly when REAL.
expect_depends() {
    if echo "$depends" | grep -qi "$1"; then named=ON; else named=OFF; fi
    [ "$named" = "$2" ] || fail "Depends names $1: $named, but the build linked it: $2 ($depends)"
}
echo "$depends" | grep -q 'libpng-dev' || fail "Depends lacks libpng-dev: $depends"
echo "$depends" | grep -q 'libc6' || fail "Depends lacks the libraries the programs load: $depends"
expect_depends lgpio "$lgpio_real"
expect_depends wiringpi "$wiringpi_real"
echo "deb check: $deb is complete; Depends: $depends"
