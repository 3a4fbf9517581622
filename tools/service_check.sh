#!/bin/sh
# Checks the watch service as the kit installs it: the unit is where systemd looks, and for
# every board library its instance passes systemd-analyze verify, without a word, with the
# installed program and manual page; systemd-analyze security says how exposed it is. Where
# systemd-analyze is missing, says so and checks nothing. Nothing outside WORK is touched.
#   usage: tools/service_check.sh BUILD WORK
set -eu
build=$(cd "$1" && pwd)
work=$2
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_PREFIX
. "$build/epdkit-build.sh"

fail() {
    echo "service check: $*" >&2
    exit 1
}

if ! command -v systemd-analyze >/dev/null; then
    echo "service check: systemd-analyze is not installed; the service was not checked"
    exit 0
fi
rm -rf "$work"
mkdir -p "$work"
root="$work/root"
if ! DESTDIR="$root" cmake --install "$build" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install failed"
fi
unit="$root$EPD_PREFIX/lib/systemd/system/epdkit-watch@.service"
[ -f "$unit" ] || fail "the install lacks $EPD_PREFIX/lib/systemd/system/epdkit-watch@.service"
for lib in $EPD_BOARD_LIBRARIES; do
    # The instance's program as installed here rather than in its prefix.
    instance="$work/epdkit-watch@$lib.service"
    sed "s|^ExecStart=$EPD_PREFIX/|ExecStart=$root$EPD_PREFIX/|" "$unit" >"$instance"
    grep -q "^ExecStart=$root$EPD_PREFIX/bin/epd_show_%i --watch " "$instance" ||
        fail "the unit does not start $EPD_PREFIX/bin/epd_show_%i --watch"
    # A setting it cannot parse is only a warning to systemd, and a fault here.
    if ! MANPATH="$root$EPD_PREFIX/share/man" systemd-analyze verify "$instance" \
        >"$work/verify-$lib.log" 2>&1 || [ -s "$work/verify-$lib.log" ]; then
        cat "$work/verify-$lib.log"
        fail "systemd-analyze verify finds fault with epdkit-watch@$lib.service"
    fi
    echo "service check: epdkit-watch@$lib.service passes systemd-analyze verify"
    systemd-analyze security --offline=yes "$instance" 2>/dev/null | tail -n 1 || true
done

# The web page's service, where the build has it: one unit, no instance.
unit="$root$EPD_PREFIX/lib/systemd/system/epdkit-web.service"
if [ -f "$unit" ]; then
    checked="$work/epdkit-web.service"
    sed "s|^ExecStart=$EPD_PREFIX/|ExecStart=$root$EPD_PREFIX/|" "$unit" >"$checked"
    grep -q "^ExecStart=$root$EPD_PREFIX/bin/epdkit-web " "$checked" ||
        fail "the unit does not start $EPD_PREFIX/bin/epdkit-web"
    if ! MANPATH="$root$EPD_PREFIX/share/man" systemd-analyze verify "$checked" \
        >"$work/verify-web.log" 2>&1 || [ -s "$work/verify-web.log" ]; then
        cat "$work/verify-web.log"
        fail "systemd-analyze verify finds fault with epdkit-web.service"
    fi
    echo "service check: epdkit-web.service passes systemd-analyze verify"
    systemd-analyze security --offline=yes "$checked" 2>/dev/null | tail -n 1 || true
fi
