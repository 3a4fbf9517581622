#!/bin/sh
# Checks the watch service as the kit installs it: the unit is where systemd looks, and for
# every board library its instance passes systemd-analyze verify, without a word, with the
# installed program and manual page; systemd-analyze security says how exposed it is. Its
# settings are installed where the unit reads them, every setting commented, and with nothing
# set the unit says what to set; the groups it runs with are made by systemd-sysusers from
# the installed file where a system lacks them, and left as they are where it has them.
# Where systemd-analyze is missing, says so and checks nothing. Nothing outside WORK is
# touched.
#   usage: scripts/service_check.sh BUILD WORK
set -eu
build=$(cd "$1" && pwd)
work=$2
# shellcheck source=/dev/null  # made by the build: EPD_BOARD_LIBRARIES, EPD_PREFIX
. "$build/epdkit-build.sh"
# shellcheck source=/dev/null  # made by the build: EPD_SETTINGS_FILE
. "$build/epdkit-package.sh"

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

# The settings: where the unit reads them, every setting commented, EPDKIT_WATCH explained.
settings="$root$EPD_SETTINGS_FILE"
[ -f "$settings" ] || fail "the install lacks $EPD_SETTINGS_FILE"
grep -qx "EnvironmentFile=-$EPD_SETTINGS_FILE" "$unit" ||
    fail "the unit does not read $EPD_SETTINGS_FILE"
if grep -v '^#' "$settings" | grep -q .; then
    fail "$EPD_SETTINGS_FILE sets something: $(grep -v '^#' "$settings" | grep . | head -n 1)"
fi
grep -q '^#EPDKIT_WATCH=' "$settings" || fail "$EPD_SETTINGS_FILE does not show EPDKIT_WATCH"

# With nothing set, the line before the program says what to set, and with EPDKIT_WATCH set it
# says nothing: the unit's ExecStartPre as systemd hands it to sh (lines joined, $$ as $).
sed -e ':join' -e '/\\$/{N;s/\\\n/ /;b join' -e '}' "$unit" |
    sed -n "s/^ExecStartPre=-\/bin\/sh -c '\(.*\)'\$/\1/p" |
    sed 's/\$\$/$/g; s/%i/lgpio/g' >"$work/pre.sh"
[ -s "$work/pre.sh" ] || fail "the unit has no ExecStartPre=-/bin/sh -c '...' line"
env -u EPDKIT_WATCH sh "$work/pre.sh" 2>"$work/pre-unset.log"
grep -q "^EPDKIT_WATCH is not set: name the file to follow in $EPD_SETTINGS_FILE, .*systemctl restart epdkit-watch@lgpio\$" \
    "$work/pre-unset.log" || fail "with nothing set, the unit says: $(cat "$work/pre-unset.log")"
EPDKIT_WATCH=/srv/panel/now.png sh "$work/pre.sh" 2>"$work/pre-set.log"
[ ! -s "$work/pre-set.log" ] || fail "with EPDKIT_WATCH set, the unit says: $(cat "$work/pre-set.log")"
echo "service check: $EPD_SETTINGS_FILE sets nothing, and the unit says what to set"

# The groups of SupplementaryGroups=, from the installed sysusers.d file: made on a system
# without them, kept on one that has every group of the file (Raspberry Pi OS with the kit
# installed once already) with their numbers.
groups=$(sed -n 's/^SupplementaryGroups=//p' "$unit")
sysusers="$root$EPD_PREFIX/lib/sysusers.d/epdkit.conf"
[ -f "$sysusers" ] || fail "the install lacks $EPD_PREFIX/lib/sysusers.d/epdkit.conf"
all_groups=$(sed -n 's/^g[[:space:]]\{1,\}\([^[:space:]]\{1,\}\).*/\1/p' "$sysusers")
if command -v systemd-sysusers >/dev/null; then
    for system in bare raspberry-pi-os; do
        mkdir -p "$work/$system/etc"
        : >"$work/$system/etc/group"
        if [ "$system" = raspberry-pi-os ]; then
            for group in $all_groups; do
                echo "$group:x:$((990 + $(wc -l <"$work/$system/etc/group"))):pi" >>"$work/$system/etc/group"
            done
        fi
        cp "$work/$system/etc/group" "$work/$system/group-before"
        systemd-sysusers --root="$work/$system" "$sysusers" >"$work/$system/sysusers.log" 2>&1 ||
            fail "systemd-sysusers fails on $sysusers: $(cat "$work/$system/sysusers.log")"
        for group in $groups; do
            grep -q "^$group:" "$work/$system/etc/group" ||
                fail "systemd-sysusers makes no group $group from $sysusers"
        done
    done
    cmp -s "$work/raspberry-pi-os/group-before" "$work/raspberry-pi-os/etc/group" ||
        fail "systemd-sysusers changes the groups a system has already"
    echo "service check: systemd-sysusers makes the groups $groups where they are missing"
else
    echo "service check: systemd-sysusers is not installed; the groups were not checked"
fi
# The bridges' units and the web page's, where the build has the network's programs, and the
# groups and folders they share with the watcher.
units=""
for program in $EPD_NETWORK_PROGRAMS; do
    [ "$program" = epdkit-publish ] || units="$units $program"  # a client, no service
done
for bridge in $units; do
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
