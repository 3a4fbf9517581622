#!/bin/sh
# Makes the Debian packages of a build folder (configured for /usr) and checks them: the
# runtime package (epdkit, or epdkit-sim when any program runs on the simulated board), its
# -dev package and, where the build makes one, the Python package (python3-epdkit, or -sim).
# Each one's name, version, architecture, section and description as the build meant them;
# its files and no file of another package's; the runtime package's Depends only on libraries
# (no -dev package), the -dev package's on the runtime package of its version and on the
# -dev packages a program built on it needs, and a board library's package exactly where the
# build linked the real library and a package owns it. Static libraries without debug
# information, no build folder's path in any program, library or module, the service's
# settings a conffile, and the Python package working where it lies. Then lintian, where it is
# installed: no error, no warning. Prints the packages' fields and files.
#   usage: scripts/deb_check.sh BUILD WORK
set -eu
build=$(cd "$1" && pwd)
work=$2
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_LIBDIR, ...
. "$build/epdkit-build.sh"
# shellcheck source=/dev/null  # made by the build: EPD_PACKAGES, EPD_RUNTIME_PACKAGE, ...
. "$build/epdkit-package.sh"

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

# The names: -sim for a build of which any program runs on the simulated board.
sim=""
for lib in $EPD_BOARD_LIBRARIES; do
    eval "real=\$EPD_BOARD_REAL_$lib"
    [ "$real" = ON ] || sim=-sim
done
runtime=epdkit$sim
dev=epdkit$sim-dev
network=""
[ -n "$EPD_NETWORK_PACKAGE" ] && network=epdkit$sim-network
python=""
[ -n "$EPD_PYTHON_PACKAGE_NAME" ] && python=python3-epdkit$sim
made=$(cd "$work" && ls ./*.deb | sed 's,^\./,,; s,_.*,,' | sort | tr '\n' ' ')
wanted=$(echo "$runtime $dev $network $python" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
[ "$made" = "$wanted" ] || fail "the packages are $made; expected $wanted"
[ "$EPD_RUNTIME_PACKAGE $EPD_DEV_PACKAGE" = "$runtime $dev" ] ||
    fail "the build names its packages $EPD_RUNTIME_PACKAGE and $EPD_DEV_PACKAGE"

lib=$EPD_LIBDIR
architecture=$(dpkg --print-architecture)
text=no
[ -f "$build/pkgconfig/epdkit-text.pc" ] && text=yes

# deb NAME: the package's file.
deb() {
    ls "$work/$1"_*.deb
}

# fields NAME SECTION: the package's control fields as the build meant them; prints them and
# its files, which are kept in WORK/NAME.files and unpacked into WORK/NAME.
fields() {
    file=$(deb "$1")
    dpkg-deb --info "$file"
    dpkg-deb --contents "$file" | awk '{ print $6 }' | tee "$work/$1.files"
    dpkg-deb -x "$file" "$work/$1"
    for field in Package:"$1" Version:"$EPD_VERSION" Architecture:"$architecture" \
        Section:"$2"; do
        value=$(dpkg-deb --field "$file" "${field%%:*}")
        [ "$value" = "${field#*:}" ] || fail "$1: ${field%%:*} is '$value'; expected '${field#*:}'"
    done
    [ -n "$(dpkg-deb --field "$file" Maintainer)" ] || fail "$1 has no Maintainer"
    # The description as dpkg shows it (continuation lines after a space) back to its text.
    dpkg-deb --field "$file" Description | sed '1!s/^ //; s/^\.$//' >"$work/$1.description"
    if ! cmp -s "$work/$1.description" "$build/package/$1.description"; then
        diff "$build/package/$1.description" "$work/$1.description" || true
        fail "$1: its description is not the one the build wrote"
    fi
}

# has NAME FILE...: the package has each file (below /).
has() {
    in=$1
    shift
    for file in "$@"; do
        grep -q "^\./$file\$" "$work/$in.files" || fail "$in lacks /$file"
    done
}

# lacks NAME PATTERN DESCRIPTION: no file of the package matches the pattern.
lacks() {
    if grep -E "$2" "$work/$1.files"; then
        fail "$1 has $3"
    fi
}

# no_build_paths FILE...: no file names the folders the kit was built in.
no_build_paths() {
    for file in "$@"; do
        if grep -qF -e "$root" -e "$build" "$file"; then
            fail "$(basename "$file") holds a path of the build ($root or $build)"
        fi
    done
}

# depends_on NAME PACKAGE...: the package's Depends names each package.
depends_on() {
    of=$1
    shift
    depends=$(dpkg-deb --field "$(deb "$of")" Depends)
    for name in "$@"; do
        echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx -- "$name" ||
            fail "$of does not depend on $name: $depends"
    done
}

# The runtime package: the programs, their manual pages and the service, on libraries only.
fields "$runtime" misc
doc=usr/share/doc/$runtime
files="usr/bin/epd_picture usr/share/man/man1/epd_picture.1.gz
    usr/bin/epdkit-schedule usr/share/man/man1/epdkit-schedule.1.gz
    usr/lib/systemd/system/epdkit-watch@.service usr/lib/sysusers.d/epdkit.conf
    usr/lib/udev/rules.d/60-epdkit.rules etc/default/epdkit-watch
    $doc/copyright $doc/changelog.gz $doc/fonts/OFL.txt"
for board in $EPD_BOARD_LIBRARIES; do
    files="$files usr/bin/epd_demo_$board usr/bin/epd_show_$board
        usr/share/man/man1/epd_demo_$board.1.gz usr/share/man/man1/epd_show_$board.1.gz"
done
# shellcheck disable=SC2086  # $files: one word per file
has "$runtime" $files
lacks "$runtime" '^\./usr/(include|lib/.*\.(a|pc|cmake)$)' "files of the -dev package"
for program in $(grep '^\./usr/bin/.' "$work/$runtime.files" | sed 's,.*/,,'); do
    has "$runtime" "usr/share/man/man1/$program.1.gz"
done
no_build_paths "$work/$runtime/usr/bin"/*
runtime_depends=$(dpkg-deb --field "$(deb "$runtime")" Depends)
depends_on "$runtime" libc6 libpng16-16
if echo "$runtime_depends" | tr ',' '\n' | grep -- '-dev\b'; then
    fail "$runtime depends on a development package: $runtime_depends"
fi
# Its settings are the administrator's: dpkg keeps them through an upgrade.
dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xOf - ./conffiles >"$work/conffiles"
[ "$(cat "$work/conffiles")" = "$EPD_SETTINGS_FILE" ] ||
    fail "$runtime's conffiles are '$(cat "$work/conffiles")'; expected $EPD_SETTINGS_FILE"
font=""
if [ "$text" = yes ]; then
    depends_on "$runtime" libfreetype6 libfontconfig1
    # The text layer draws with DejaVu Sans unless told otherwise.
    font=fonts-dejavu-core
    [ "$(dpkg-deb --field "$(deb "$runtime")" Recommends)" = "$font" ] ||
        fail "$runtime does not recommend the default font, $font"
fi

# None of the network's programs: a panel on the wall needs none of what they load.
for program in $EPD_NETWORK_PROGRAMS; do
    lacks "$runtime" "^\./usr/bin/$program\$" "/usr/bin/$program, a program of the network package"
done
lacks "$runtime" '^\./usr/lib/systemd/system/epdkit-(mqtt|http|web)\.service$' \
    "a unit of the network package"

# The network package: the bridges and the web page, their manual pages and units, on the
# runtime package (its groups and folders) and libraries only.
if [ -n "$network" ]; then
    fields "$network" net
    doc=usr/share/doc/$network
    files="$doc/copyright $doc/changelog.gz $doc/fonts/OFL.txt
        usr/lib/systemd/system/epdkit-mqtt.service usr/lib/systemd/system/epdkit-http.service
        usr/lib/systemd/system/epdkit-web.service"
    for program in $EPD_NETWORK_PROGRAMS; do
        files="$files usr/bin/$program usr/share/man/man1/$program.1.gz"
    done
    # shellcheck disable=SC2086  # $files: one word per file
    has "$network" $files
    lacks "$network" '^\./usr/bin/epd_' "a program that drives the panel"
    lacks "$network" '^\./usr/(include|lib/.*\.(a|pc|cmake)$)' "files of the -dev package"
    no_build_paths "$work/$network/usr/bin"/*
    network_depends=$(dpkg-deb --field "$(deb "$network")" Depends)
    case "$network_depends" in
    *"$runtime (= $EPD_VERSION)"*) ;;
    *) fail "$network does not depend on $runtime (= $EPD_VERSION): $network_depends" ;;
    esac
    depends_on "$network" libmosquitto1
    if echo "$network_depends" | tr ',' '\n' | grep -- '-dev\b'; then
        fail "$network depends on a development package: $network_depends"
    fi
fi

# The -dev package: what a program of your own builds with.
fields "$dev" libdevel
doc=usr/share/doc/$dev
files="usr/include/epdkit/1in54_epd.h usr/include/epdkit/epd_gui.h usr/include/epdkit/fonts.h
    usr/include/epdkit/epd_picture.h usr/include/epdkit/command_line.h usr/include/epdkit/sim.h
    usr/include/epdkit/epd_clock.h usr/$lib/libepdkit_platform.a usr/$lib/libepdkit_gui.a
    usr/$lib/libepdkit_fonts.a usr/$lib/libepdkit_picture.a usr/$lib/libepdkit_sim_core.a
    usr/$lib/cmake/epdkit/epdkitConfig.cmake usr/$lib/pkgconfig/epdkit.pc
    usr/$lib/pkgconfig/epdkit-picture.pc $doc/copyright $doc/changelog.gz
    $doc/examples/CMakeLists.txt $doc/examples/Makefile $doc/examples/status_card.cpp
    $doc/examples/showcase.cpp"
for board in $EPD_BOARD_LIBRARIES; do
    files="$files usr/$lib/libepdkit_driver_$board.a usr/$lib/libepdkit_sim_$board.a
        usr/$lib/pkgconfig/epdkit-$board.pc usr/$lib/pkgconfig/epdkit-$board-sim.pc"
    eval "headers=\$EPD_BOARD_HEADERS_$board"
    for header in $headers; do
        files="$files usr/include/epdkit/sim/$board/$header"
    done
done
# shellcheck disable=SC2086  # $files: one word per file
has "$dev" $files
lacks "$dev" '^\./(usr/bin|usr/share/man|etc)/.' "programs, manual pages or settings"
lacks "$dev" '^\./usr/include/[^/]+$' "headers straight in /usr/include"
for archive in "$work/$dev/usr/$lib"/*.a; do
    if objdump -h "$archive" | grep -q '\.debug_'; then
        fail "$(basename "$archive") keeps its debug information"
    fi
done
no_build_paths "$work/$dev/usr/$lib"/*.a
dev_depends=$(dpkg-deb --field "$(deb "$dev")" Depends)
case "$dev_depends" in
"$runtime (= $EPD_VERSION), "*) ;;
*) fail "$dev does not depend first on $runtime (= $EPD_VERSION): $dev_depends" ;;
esac
depends_on "$dev" libpng-dev zlib1g-dev
if [ "$text" = yes ]; then
    has "$dev" usr/include/epdkit/epd_text.h "usr/$lib/libepdkit_text.a" \
        "usr/$lib/pkgconfig/epdkit-text.pc" "$doc/examples/door_sign.cpp"
    depends_on "$dev" libfreetype-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev
fi

# A real board library's package where one owns it: the one that ships the file to link for
# the -dev package, the one that ships the file loaded for the others; a simulated one's never.
for board in $EPD_BOARD_LIBRARIES; do
    eval "owner=\$EPD_BOARD_OWNER_$board loaded=\$EPD_BOARD_RUNTIME_OWNER_$board"
    eval "board_package=\$EPD_BOARD_PACKAGE_$board"
    [ -z "$owner" ] || depends_on "$dev" "$owner"
    [ -z "$loaded" ] || depends_on "$runtime" "$loaded"
    if [ -z "$owner" ] && echo "$dev_depends" | grep -qw -- "$board_package"; then
        fail "$dev depends on $board_package, which this build did not link: $dev_depends"
    fi
done

# The Python package: the package epdkit in the system Python's folder, its modules stripped of
# the build's paths, what it depends on and recommends, and that it works where it lies.
if [ -n "$python" ]; then
    fields "$python" python
    package=usr/$EPD_PYTHON_INSTALL_DIR/epdkit
    has "$python" "$package/__init__.py" "$package/_core.pyi" "$package/_sim.pyi" \
        "$package/py.typed" "usr/share/doc/$python/copyright" \
        "usr/share/doc/$python/examples/status_card.py"
    for module in _core _sim $(echo "$EPD_BOARD_LIBRARIES" | sed 's/[^ ]*/_&/g'); do
        grep -q "^\./$package/$module\.cpython-.*\.so\$" "$work/$python.files" ||
            fail "$python lacks the module $module"
    done
    python_depends=$(dpkg-deb --field "$(deb "$python")" Depends)
    echo "$python_depends" | grep -q '^python3 (>= 3\.[0-9]*~), python3 (<< 3\.[0-9]*)' ||
        fail "$python does not depend on the Python it was built for: $python_depends"
    depends_on "$python" libc6
    for board in $EPD_BOARD_LIBRARIES; do
        eval "loaded=\$EPD_BOARD_RUNTIME_OWNER_$board"
        [ -z "$loaded" ] || depends_on "$python" "$loaded"
    done
    [ "$(dpkg-deb --field "$(deb "$python")" Recommends)" = "python3-pil, python3-numpy${font:+, $font}" ] ||
        fail "$python does not recommend Pillow and numpy (and the default font)"
    no_build_paths "$work/$python/$package"/*.so
    if ! PYTHONPATH="$work/$python/$package/.." EPD_SIM_OUT="$work/python-out" /usr/bin/python3 \
        -c 'import epdkit; p = epdkit.Panel("sim"); p.show(epdkit.Canvas()); p.close()'; then
        fail "the package's epdkit does not show on the simulated board"
    fi
    [ -f "$work/python-out/refresh-01.png" ] || fail "the package's epdkit showed nothing"
fi

# No file in two packages: they are installed side by side.
cat "$work"/*.files | grep -v '/$' | sort | uniq -d >"$work/shared-files"
[ ! -s "$work/shared-files" ] || fail "files in more than one package: $(cat "$work/shared-files")"

if command -v lintian >/dev/null; then
    # Errors and warnings fail; what lintian only mentions (I:) is shown.
    if ! lintian --fail-on error,warning "$work"/*.deb >"$work/lintian.log" 2>&1; then
        cat "$work/lintian.log"
        fail "lintian finds errors or warnings in $work/*.deb"
    fi
    cat "$work/lintian.log"
    echo "deb check: lintian gives no error and no warning"
else
    echo "deb check: lintian is not installed; the packages were not checked with it"
fi
echo "deb check: $runtime depends on $runtime_depends"
echo "deb check: $dev depends on $dev_depends"
[ -z "$network" ] || echo "deb check: $network depends on $network_depends"
[ -z "$python" ] || echo "deb check: $python depends on $python_depends"
echo "deb check: $(echo "$wanted" | sed 's/ $//; s/ /, /g') are complete"
