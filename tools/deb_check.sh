#!/bin/sh
# Makes the Debian package of a build folder (configured for /usr) and checks it: its name
# (epdkit-sim when any program runs on the simulated board), for every board library its
# programs, manual pages, libraries, headers and pkg-config files, the CMake package, the
# licences and the changelog, libraries in the multiarch folder, static libraries without
# debug information and no build folder's path in any program or library, and Depends that
# name a board library's package exactly where the build linked the real library and a package
# owns it; and the Python package beside it (python3-epdkit, or -sim), where the build makes
# one. Then lintian, where it is installed: no error, no warning. Prints the packages' fields
# and files.
#   usage: tools/deb_check.sh BUILD WORK
set -eu
build=$(cd "$1" && pwd)
work=$2
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_LIBDIR, ...
. "$build/epdkit-build.sh"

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
simulated=no
for lib in $EPD_BOARD_LIBRARIES; do
    eval "real=\$EPD_BOARD_REAL_$lib"
    [ "$real" = ON ] || simulated=yes
done
expected_name=epdkit
[ "$simulated" = yes ] && expected_name=epdkit-sim
expected_debs=$expected_name
if [ -n "$EPD_PYTHON_PACKAGE_NAME" ]; then
    expected_python=python3-epdkit
    [ "$simulated" = yes ] && expected_python=python3-epdkit-sim
    expected_debs="$expected_debs $expected_python"
fi
made=$(cd "$work" && ls ./*.deb | sed 's,^\./,,; s,_.*,,' | sort | tr '\n' ' ')
wanted=$(echo "$expected_debs" | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$made" = "$wanted" ] || fail "the packages are $made; expected $wanted"

deb=$(ls "$work/${expected_name}"_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | awk '{ print $6 }' | tee "$work/files"
depends=$(dpkg-deb --field "$deb" Depends)
name=$(dpkg-deb --field "$deb" Package)
[ "$name" = "$expected_name" ] || fail "the package is $name; expected $expected_name"

lib=$EPD_LIBDIR
doc=share/doc/$name
files="bin/epd_picture share/man/man1/epd_picture.1.gz include/epdkit/1in54_epd.h
    include/epdkit/epd_gui.h include/epdkit/fonts.h include/epdkit/epd_picture.h
    include/epdkit/command_line.h include/epdkit/sim.h include/epdkit/epd_clock.h
    $lib/libepdkit_platform.a $lib/libepdkit_gui.a
    $lib/libepdkit_fonts.a $lib/libepdkit_picture.a $lib/libepdkit_sim_core.a
    $lib/cmake/epdkit/epdkitConfig.cmake $lib/pkgconfig/epdkit.pc $doc/copyright
    $doc/changelog.gz $doc/fonts/OFL.txt lib/systemd/system/epdkit-watch@.service
    bin/epdkit-mqtt bin/epdkit-http bin/epdkit-publish lib/systemd/system/epdkit-mqtt.service
    lib/systemd/system/epdkit-http.service lib/sysusers.d/epdkit.conf lib/tmpfiles.d/epdkit.conf"
for board in $EPD_BOARD_LIBRARIES; do
    files="$files bin/epd_demo_$board bin/epd_show_$board share/man/man1/epd_demo_$board.1.gz
        share/man/man1/epd_show_$board.1.gz $lib/libepdkit_driver_$board.a
        $lib/libepdkit_sim_$board.a $lib/pkgconfig/epdkit-$board.pc
        $lib/pkgconfig/epdkit-$board-sim.pc"
    eval "headers=\$EPD_BOARD_HEADERS_$board"
    for header in $headers; do
        files="$files include/epdkit/sim/$board/$header"
    done
done
# The web page, where the build has it.
if [ -x "$build/bin/epdkit-web" ]; then
    files="$files bin/epdkit-web share/man/man1/epdkit-web.1.gz lib/systemd/system/epdkit-web.service"
fi
for file in $files; do
    grep -q "^\./usr/$file\$" "$work/files" || fail "the package lacks /usr/$file"
done
if grep -q '^\./usr/include/[^/][^/]*$' "$work/files"; then
    fail "the package puts headers straight into /usr/include"
fi
# Every program has its manual page.
for program in $(grep '^\./usr/bin/.' "$work/files" | sed 's,.*/,,'); do
    grep -q "^\./usr/share/man/man1/$program\.1\.gz\$" "$work/files" ||
        fail "$program has no manual page"
done

# What the package installs: no static library with debug information, and no program or
# library that names the folders it was built in.
dpkg-deb -x "$deb" "$work/root"
for archive in "$work/root/usr/$lib"/*.a; do
    if objdump -h "$archive" | grep -q '\.debug_'; then
        fail "$(basename "$archive") keeps its debug information"
    fi
done
for file in "$work/root/usr/bin"/* "$work/root/usr/$lib"/*.a; do
    if grep -qF -e "$root" -e "$build" "$file"; then
        fail "$(basename "$file") holds a path of the build ($root or $build)"
    fi
done

# A real board library's package is in Depends where one owns it; a simulated one's never.
echo "$depends" | grep -q 'libpng-dev' || fail "Depends lacks libpng-dev: $depends"
echo "$depends" | grep -q 'libc6' || fail "Depends lacks the libraries the programs load: $depends"
# The bridges' client libraries, and the maintainer script that makes their groups and folders.
for package in libmosquitto1 libcurl4; do
    echo "$depends" | grep -qw "$package" || fail "Depends lacks $package: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q '^\./postinst$' ||
    fail "$deb has no postinst to make the bridges' groups and folders"
# The text layer's static library links against FreeType and fontconfig.
if grep -q 'libepdkit_text\.a$' "$work/files"; then
    for package in libfreetype-dev libfontconfig-dev; do
        echo "$depends" | grep -qw "$package" || fail "Depends lacks $package: $depends"
    done
    # And draws with DejaVu Sans unless told otherwise.
    text_font=", fonts-dejavu-core"
    [ "$(dpkg-deb --field "$deb" Recommends)" = "fonts-dejavu-core" ] ||
        fail "$deb does not recommend the default font, fonts-dejavu-core"
else
    text_font=""
fi
for board in $EPD_BOARD_LIBRARIES; do
    eval "owner=\$EPD_BOARD_OWNER_$board package=\$EPD_BOARD_PACKAGE_$board"
    if [ -n "$owner" ]; then
        echo "$depends" | grep -qw "$owner" || fail "Depends lacks $owner: $depends"
    elif echo "$depends" | grep -qw "$package"; then
        fail "Depends names $package, which this build did not link: $depends"
    fi
done

# The Python package: the package epdkit in the system Python's folder, its modules stripped of
# the build's paths, what it depends on and recommends, and that it works where it lies.
if [ -n "$EPD_PYTHON_PACKAGE_NAME" ]; then
    python_deb=$(ls "$work/${expected_python}"_*.deb)
    dpkg-deb --info "$python_deb"
    dpkg-deb --contents "$python_deb" | awk '{ print $6 }' | tee "$work/python-files"
    package=./usr/$EPD_PYTHON_INSTALL_DIR/epdkit
    for file in __init__.py _core.pyi _sim.pyi _mqtt.pyi py.typed; do
        grep -q "^$package/$file\$" "$work/python-files" || fail "$python_deb lacks $file"
    done
    for module in _core _sim _mqtt $(echo "$EPD_BOARD_LIBRARIES" | sed 's/[^ ]*/_&/g'); do
        grep -q "^$package/$module\.cpython-.*\.so\$" "$work/python-files" ||
            fail "$python_deb lacks the module $module"
    done
    grep -q "^\./usr/share/doc/$expected_python/copyright\$" "$work/python-files" ||
        fail "$python_deb lacks its copyright file"
    python_depends=$(dpkg-deb --field "$python_deb" Depends)
    echo "$python_depends" | grep -q 'python3 (>= 3\.[0-9]*~), python3 (<< 3\.[0-9]*)' ||
        fail "$python_deb does not depend on the Python it was built for: $python_depends"
    echo "$python_depends" | grep -q 'libc6' || fail "Depends lacks the libraries the modules load"
    [ "$(dpkg-deb --field "$python_deb" Recommends)" = "python3-pil, python3-numpy$text_font" ] ||
        fail "$python_deb does not recommend Pillow and numpy (and the default font)"
    dpkg-deb -x "$python_deb" "$work/python-root"
    for file in "$work/python-root/$package"/*.so; do
        if grep -qF -e "$root" -e "$build" "$file"; then
            fail "$(basename "$file") holds a path of the build ($root or $build)"
        fi
    done
    if ! PYTHONPATH="$work/python-root/$package/.." EPD_SIM_OUT="$work/python-out" /usr/bin/python3 \
        -c 'import epdkit; p = epdkit.Panel("sim"); p.show(epdkit.Canvas()); p.close()'; then
        fail "the package's epdkit does not show on the simulated board"
    fi
    [ -f "$work/python-out/refresh-01.png" ] || fail "the package's epdkit showed nothing"
fi

if command -v lintian >/dev/null; then
    # Errors and warnings fail; what lintian only mentions (I:) is shown.
    if ! lintian --fail-on error,warning "$work"/*.deb >"$work/lintian.log" 2>&1; then
        cat "$work/lintian.log"
        fail "lintian finds errors or warnings in $work/*.deb"
    fi
    cat "$work/lintian.log"
    echo "deb check: lintian gives no error and no warning"
else
    echo "deb check: lintian is not installed; the package was not checked with it"
fi
echo "deb check: $deb is complete; Depends: $depends"
[ -z "$EPD_PYTHON_PACKAGE_NAME" ] || echo "deb check: $python_deb is complete; Depends: $python_depends"
