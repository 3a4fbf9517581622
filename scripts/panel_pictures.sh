#!/bin/sh
# Makes docs/panels/<name>.png again: the showcase example drawn on each panel of the table, as
# the simulated board wired as that panel shows it, at twice its size. The example is the one
# the install check built against the installed kit (ctest -R InstallCheck in the build first).
# Look at every picture before committing it: tests/install/example_test.cpp holds the
# example to them.
#   usage: scripts/panel_pictures.sh [build-folder]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
example="$build/tests/install/installed/lgpio_sim/cmake/showcase"
if [ ! -x "$example" ]; then
    echo "panel pictures: no $example; run ctest -R InstallCheck in $build first" >&2
    exit 1
fi
docs="$root/docs/panels"
mkdir -p "$docs"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The panels' names: the first word of each line of the table after its head.
for panel in $("$build/bin/epd_show_lgpio" --list-panels | sed 1d | cut -d' ' -f1); do
    EPD_SIM_OUT="$out/$panel" EPD_SIM_TRACE=0 EPD_SIM_SCALE=2 EPD_SIM_PANEL_MODEL="$panel" \
        EPDKIT_LOCK="$out/panel.lock" "$example" --panel "$panel" >/dev/null 2>"$out/$panel.err" || {
        cat "$out/$panel.err" >&2
        exit 1
    }
    if ! grep -q '^violations: 0$' "$out/$panel/summary.txt"; then
        cat "$out/$panel/summary.txt" >&2
        exit 1
    fi
    cp "$out/$panel/refresh-01.png" "$docs/$panel.png"
    echo "docs/panels/$panel.png"
done
