#!/bin/sh
# Installs the kit's Debian packages on the smallest Debian system there is, as a new user
# would, and reports what each brings: a minbase root of this machine's release
# (debootstrap --variant=minbase, from the mirror apt uses here), made once and kept in
# WORK/pristine, copied afresh for every run. In one copy, the runtime package with what it
# needs (its Depends and its own Recommends) within 25 MB; in another, with apt and all it
# pulls in by default:
#   the runtime package    no development package among what it
#                          pulls in; its groups made without systemd; its programs run
#   the network package    its programs run
#   the Python package     its example shows on the simulated board
#   the -dev package       with a compiler, cmake and pkg-config, the examples in its
#                          documents build as they are and run
# In a second copy with systemd, as a Pi's system has it: the runtime package's groups made by
# systemd-sysusers when it is installed, systemd-sysusers --root and systemd-analyze verify
# --root of the service for every board library and of the network package's units. Prints the figures; fails where a check does.
#   usage: scripts/minbase_check.sh BUILD WORK       (as root, with Debian's mirror reachable)
# BUILD is a build folder configured for /usr; the packages are made into WORK/debs.
# MINBASE_FRESH=1 makes the root again; MINBASE_KEEP=1 keeps the copies (WORK/plain,
# WORK/systemd) after a run that passed, which are removed otherwise. About a minute with the
# root made and two without, most of it apt's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_VERSION, ...
. "$build/epdkit-build.sh"
# shellcheck source=/dev/null  # made by the build: EPD_RUNTIME_PACKAGE, EPD_DEV_PACKAGE, ...
. "$build/epdkit-package.sh"
limit_kb=25000  # the runtime package with all it pulls in, in apt's kB

fail() {
    echo "minbase check: $*" >&2
    exit 1
}
say() {
    echo "minbase check: $*"
}

[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root: run it as root"
"$root/scripts/deps.sh" debootstrap systemd
[ -z "$EPD_PACKAGE_REFUSED" ] || fail "this build makes no packages: $EPD_PACKAGE_REFUSED"
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ -n "$release" ] || fail "/etc/os-release names no release"

# The mirror and suites apt uses here for the release (its updates and security too).
sources=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null |
    awk -v release="$release" '$2 == release || index($2, release "-") == 1' | sort -u)
mirror=$(echo "$sources" | awk -v release="$release" '$2 == release { print $1; exit }')

# --- the packages ------------------------------------------------------------------------------
rm -rf "$work/debs"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack failed"
fi

# --- the root, made once -----------------------------------------------------------------------
pristine=$work/pristine
if [ -n "${MINBASE_FRESH:-}" ] || [ ! -f "$work/pristine.done" ]; then
    rm -rf "$pristine" "$work/pristine.done"
    say "making a minbase root of $release from ${mirror:-the default mirror of debootstrap}"
    start=$(date +%s)
    # shellcheck disable=SC2086  # $mirror: none or one word
    if ! debootstrap --variant=minbase "$release" "$pristine" $mirror >"$work/debootstrap.log" 2>&1; then
        tail -n 20 "$work/debootstrap.log"
        fail "debootstrap failed (is the mirror reachable?)"
    fi
    echo "$sources" | awk '{ print "deb " $1 " " $2 " main" }' >"$pristine/etc/apt/sources.list"
    : >"$work/pristine.done"
    say "the root took $(($(date +%s) - start)) s"
fi

# fresh NAME: a copy of the root, in WORK/NAME, with the packages in its /tmp and apt's lists
# brought up to date.
fresh() {
    rm -rf "${work:?}/$1"
    cp -a "$pristine" "$work/$1"
    cp /etc/resolv.conf "$work/$1/etc/resolv.conf"
    mkdir -p "$work/$1/tmp/debs"
    cp "$work/debs"/*.deb "$work/$1/tmp/debs/"
    inside "$1" apt-get update -q >"$work/$1.update.log" 2>&1 || {
        cat "$work/$1.update.log"
        fail "apt-get update fails in the root"
    }
}
# inside NAME COMMAND...: runs the command in the root.
# The build's own settings stay outside (the compiler cache that ./test.sh sets is not in the
# root): a user's shell in the root has none of them.
inside() {
    name=$1
    shift
    chroot "$work/$name" /usr/bin/env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
        -u CCACHE_BASEDIR DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
}
# installed NAME: the packages installed in the root, one a line.
installed() {
    inside "$1" dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}
# size NAME: the installed size of every package of the root, in apt's kB.
size() {
    inside "$1" dpkg-query -W -f '${db:Status-Abbrev} ${Installed-Size}\n' |
        awk '$1 == "ii" { sum += $2 } END { printf "%d\n", sum * 1024 / 1000 }'
}
# add NAME LOG PACKAGE...: installs the packages (files or names) with what they pull in, as
# apt does by default (recommended packages too), and says what that cost.
add() {
    name=$1
    log=$2
    shift 2
    installed "$name" >"$work/$log.before"
    before=$(size "$name")
    if ! inside "$name" apt-get install -y -q "$@" >"$work/$log.log" 2>&1; then
        cat "$work/$log.log"
        fail "apt-get install $* fails"
    fi
    installed "$name" >"$work/$log.after"
    comm -13 "$work/$log.before" "$work/$log.after" >"$work/$log.new"
    added_kb=$(($(size "$name") - before))
    say "$* brings $(wc -l <"$work/$log.new") packages, $((added_kb / 1000)).$((added_kb % 1000 / 100)) MB installed:"
    tr '\n' ' ' <"$work/$log.new" | fold -s -w 96 | sed 's/^/    /'
    echo
}

runtime=$(ls "$work/debs/$EPD_RUNTIME_PACKAGE"_*.deb)
dev=$(ls "$work/debs/$EPD_DEV_PACKAGE"_*.deb)
network=""
[ -z "$EPD_NETWORK_PACKAGE" ] || network=$(ls "$work/debs/$EPD_NETWORK_PACKAGE"_*.deb)
python=""
[ -z "$EPD_PYTHON_PACKAGE_NAME" ] || python=$(ls "$work/debs/$EPD_PYTHON_PACKAGE_NAME"_*.deb)
in_root() {
    echo "/tmp/debs/$(basename "$1")"
}
start=$(date +%s)

# --- on minbase: the runtime package, then the Python package, then the -dev package ----------
# What the kit needs: the package, what it depends on and what it recommends itself (the text's
# default font), without what its dependencies recommend in turn (HarfBuzz's GLib recommends
# shared-mime-info, which brings libxml2 and ICU: 45 MB that nothing of the kit uses).
fresh needs
add needs needs --no-install-recommends "$(in_root "$runtime")" fonts-dejavu-core
needs_kb=$added_kb
[ "$added_kb" -le "$limit_kb" ] ||
    fail "$EPD_RUNTIME_PACKAGE needs $added_kb kB, more than $limit_kb kB"
rm -rf "${work:?}/needs"
# And as apt installs it by default, recommendations and all: what a user sees.
fresh plain
add plain runtime "$(in_root "$runtime")"
if grep -E -e '-dev$' -e '^(gcc|g\+\+|cpp|binutils)' "$work/runtime.new"; then
    fail "$EPD_RUNTIME_PACKAGE pulls in development packages"
fi
# Without systemd the package makes the groups itself.
inside plain getent group gpio spi >/dev/null || fail "$EPD_RUNTIME_PACKAGE made no groups gpio and spi"
for lib in $EPD_BOARD_LIBRARIES; do
    for program in "epd_demo_$lib" "epd_show_$lib"; do
        [ -x "$work/plain/usr/bin/$program" ] || fail "$EPD_RUNTIME_PACKAGE has no /usr/bin/$program"
    done
    inside plain "epd_show_$lib" --help >/dev/null || fail "epd_show_$lib --help fails in the root"
    eval "real=\$EPD_BOARD_REAL_$lib"
    if [ "$real" != ON ]; then
        # On the simulated board it shows; every library it loads is there.
        inside plain sh -c "cd /tmp && EPD_SIM_OUT=show-$lib EPDKIT_LOCK=/tmp/lock epd_show_$lib --white" \
            >"$work/show-$lib.log" 2>&1 || { cat "$work/show-$lib.log"; fail "epd_show_$lib fails in the root"; }
        [ -f "$work/plain/tmp/show-$lib/refresh-01.png" ] || fail "epd_show_$lib showed nothing"
    fi
done
inside plain epd_picture --help >/dev/null || fail "epd_picture --help fails in the root"
runtime_kb=$added_kb

if [ -n "$network" ]; then
    add plain network "$(in_root "$network")"
    for program in $EPD_NETWORK_PROGRAMS; do
        inside plain "$program" --help >/dev/null || fail "$program --help fails in the root"
    done
fi

if [ -n "$python" ]; then
    add plain python "$(in_root "$python")"
    example=/usr/share/doc/$EPD_PYTHON_PACKAGE_NAME/examples/status_card.py
    inside plain sh -c "cd /tmp && BOARD=sim EPD_SIM_OUT=python python3 $example 07:45:30 31 64" \
        >"$work/python-example.log" 2>&1 || { cat "$work/python-example.log"; fail "the Python example fails"; }
    [ -f "$work/plain/tmp/python/refresh-01.png" ] || fail "the Python example showed nothing"
fi

add plain dev "$(in_root "$dev")"
# The examples as the package has them, with the tools a user brings: its Depends must bring
# everything else.
add plain tools g++ cmake make pkg-config
examples=/usr/share/doc/$EPD_DEV_PACKAGE/examples
inside plain sh -c "cp -r $examples /tmp/examples && cd /tmp/examples &&
    cmake -S . -B build && cmake --build build && make status_card showcase door_sign &&
    EPD_SIM_OUT=/tmp/example build/status_card 07:45:30 31 64" >"$work/examples.log" 2>&1 ||
    { tail -n 30 "$work/examples.log"; fail "the examples of $EPD_DEV_PACKAGE do not build and run"; }
[ -f "$work/plain/tmp/example/refresh-01.png" ] || fail "the example showed nothing"
say "the examples of $EPD_DEV_PACKAGE build with cmake and with make, and run"

# --- with systemd, as on a Pi: the groups and the service --------------------------------------
fresh systemd
add systemd systemd systemd
add systemd runtime-on-systemd "$(in_root "$runtime")"
inside systemd getent group gpio spi >/dev/null || fail "systemd-sysusers made no groups gpio and spi"
cp "$work/systemd/etc/group" "$work/group-before"
systemd-sysusers --root="$work/systemd" >"$work/sysusers.log" 2>&1 ||
    { cat "$work/sysusers.log"; fail "systemd-sysusers --root fails"; }
cmp -s "$work/group-before" "$work/systemd/etc/group" ||
    fail "systemd-sysusers --root changes the groups the package made"
for lib in $EPD_BOARD_LIBRARIES; do
    if ! MANPATH="$work/systemd/usr/share/man" systemd-analyze verify --root="$work/systemd" \
        "epdkit-watch@$lib.service" >"$work/verify-$lib.log" 2>&1 || [ -s "$work/verify-$lib.log" ]; then
        cat "$work/verify-$lib.log"
        fail "systemd-analyze verify --root finds fault with epdkit-watch@$lib.service"
    fi
done
units=""
if [ -n "$network" ]; then
    add systemd network-on-systemd "$(in_root "$network")"
    for unit in epdkit-mqtt epdkit-http epdkit-web; do
        if ! MANPATH="$work/systemd/usr/share/man" systemd-analyze verify --root="$work/systemd" \
            "$unit.service" >"$work/verify-$unit.log" 2>&1 || [ -s "$work/verify-$unit.log" ]; then
            cat "$work/verify-$unit.log"
            fail "systemd-analyze verify --root finds fault with $unit.service"
        fi
    done
    units=", and epdkit-{mqtt,http,web}"
fi
say "with systemd: the groups made by systemd-sysusers, and epdkit-watch@{$(echo "$EPD_BOARD_LIBRARIES" | tr ' ' ',')}$units pass systemd-analyze verify --root"
say "$EPD_RUNTIME_PACKAGE with what it needs: $((needs_kb / 1000)).$((needs_kb % 1000 / 100)) MB installed, within $((limit_kb / 1000)) MB; with all apt pulls in by default: $((runtime_kb / 1000)).$((runtime_kb % 1000 / 100)) MB ($(($(date +%s) - start)) s for the installs and checks)"
[ -n "${MINBASE_KEEP:-}" ] || rm -rf "${work:?}/plain" "${work:?}/systemd"
