#!/usr/bin/env bash
# Remakes the demo's built-in pictures from their SVG sources. Needs rsvg-convert from the
# Debian package librsvg2-bin (apt-get install -y librsvg2-bin) and a C++ build of the kit.
#
#   tools/pictures/make_pictures.sh            builds epd_picture into build/ first
#   EPD_PICTURE=path/to/epd_picture tools/pictures/make_pictures.sh
#
# For each picture: SVG -> 200 x 200 PNG (tools/pictures/*.png, committed so that the planes
# can be checked without rsvg) -> planes (app/pictures/gImage_*.inc) -> upright previews at
# twice the size (docs/pictures/*.png).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

if ! command -v rsvg-convert >/dev/null; then
    echo "make_pictures.sh: rsvg-convert not found; install it with: apt-get install -y librsvg2-bin" >&2
    exit 1
fi

tool="${EPD_PICTURE:-}"
if [[ -z "$tool" ]]; then
    cmake -S . -B build >/dev/null
    cmake --build build --target epd_picture -j4 >/dev/null
    tool="build/bin/epd_picture"
fi

render() {  # render NAME: tools/pictures/NAME.svg -> tools/pictures/NAME.png
    rsvg-convert --width 200 --height 200 --background-color white \
        "tools/pictures/$1.svg" --output "tools/pictures/$1.png"
}

# The comment lines naming the drawing behind the planes: notes NAME DESCRIPTION.
notes() {
    note=(--comment "$2"
          --comment "tools/pictures/$1.png is rendered from tools/pictures/$1.svg by rsvg-convert;"
          --comment "tools/pictures/make_pictures.sh remakes both.")
}

# A picture with a black/white and a red plane: pair NAME BW_ARRAY RED_ARRAY DESCRIPTION.
# Line art and text, so a plain threshold: dithering would fray the edges of the letters.
pair() {
    render "$1"
    notes "$1" "$4"
    "$tool" convert "tools/pictures/$1.png" --quiet "${note[@]}" \
        --bw-cpp "app/pictures/$2.inc" --bw-name "$2" \
        --red-cpp "app/pictures/$3.inc" --red-name "$3"
    "$tool" preview --bw "app/pictures/$2.inc" --red "app/pictures/$3.inc" --scale 2 \
        "docs/pictures/$1.png"
}

# A picture of one black/white plane only: single NAME ARRAY DESCRIPTION.
single() {
    render "$1"
    notes "$1" "$3"
    "$tool" convert "tools/pictures/$1.png" --quiet --no-red "${note[@]}" \
        --bw-cpp "app/pictures/$2.inc" --bw-name "$2"
    "$tool" preview --bw "app/pictures/$2.inc" --scale 2 "docs/pictures/$1.png"
}

mkdir -p app/pictures docs/pictures
pair picture1 gImage_0 gImage_1 "Picture 1 of the demo: the panel's label card, a black and a red cat."
pair picture2 gImage_2 gImage_3 "Picture 2 of the demo: a red sun behind a black cloud, the panel's name."
single basemap gImage_basemap "The layout template: rounded frames around an empty central panel."
echo "pictures remade: app/pictures/gImage_{0,1,2,3,basemap}.inc, docs/pictures/*.png"
