#!/bin/sh
# Checks the watch service and the bridges' services as the kit installs them: the unit is where systemd looks, and for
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
# The bridges' units (the web page's where the build has it), and the groups and folders they
# share with the watcher.
web=""
[ -f "$root$EPD_PREFIX/lib/systemd/system/epdkit-web.service" ] && web=epdkit-web
for bridge in epdkit-mqtt epdkit-http $web; do
    unit="$root$EPD_PREFIX/lib/systemd/system/$bridge.service"
    [ -f "$unit" ] || fail "the install lacks $EPD_PREFIX/lib/systemd/system/$bridge.service"
    checked="$work/$bridge.service"
    sed "s|^ExecStart=$EPD_PREFIX/|ExecStart=$root$EPD_PREFIX/|" "$unit" >"$checked"
    grep -q "^ExecStart=$root$EPD_PREFIX/bin/$bridge " "$checked" ||
        fail "$bridge.service does not start $EPD_PREFIX/bin/$bridge"
    # Never a device, the panel's least of all.
    grep -q '^PrivateDevices=yes$' "$checked" || fail "$bridge.service may reach devices"
    if ! MANPATH="$root$EPD_PREFIX/share/man" systemd-analyze verify "$checked" \
        >"$work/verify-$bridge.log" 2>&1 || [ -s "$work/verify-$bridge.log" ]; then
        cat "$work/verify-$bridge.log"
        fail "systemd-analyze verify finds fault with $bridge.service"
    fi
    echo "service check: $bridge.service passes systemd-analyze verify"
    systemd-analyze security --offline=yes "$checked" 2>/dev/null | tail -n 1 || true
done
for kind in sysusers tmpfiles; do
    [ -f "$root$EPD_PREFIX/lib/$kind.d/epdkit.conf" ] ||
        fail "the install lacks $EPD_PREFIX/lib/$kind.d/epdkit.conf"
done
if command -v systemd-tmpfiles >/dev/null && command -v systemd-sysusers >/dev/null; then
    # The groups and the folders as they would be made, in a root of the check's own.
    mkdir -p "$work/made/etc"
    systemd-sysusers --root="$work/made" "$root$EPD_PREFIX/lib/sysusers.d/epdkit.conf" \
        >"$work/sysusers.log" 2>&1 || { cat "$work/sysusers.log"; fail "systemd-sysusers fails"; }
    systemd-tmpfiles --create --root="$work/made" "$root$EPD_PREFIX/lib/tmpfiles.d/epdkit.conf" \
        >"$work/tmpfiles.log" 2>&1 || true
    for folder in var/lib/epdkit/inbox var/lib/epdkit/status; do
        [ -d "$work/made/$folder" ] || { cat "$work/tmpfiles.log"; fail "tmpfiles.d makes no /$folder"; }
        [ "$(stat -c %a "$work/made/$folder")" = 2775 ] || fail "/$folder is not set-group-ID 2775"
    done
    echo "service check: the groups and folders of sysusers.d and tmpfiles.d are made as meant"
fi
