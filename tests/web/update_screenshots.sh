#!/bin/sh
# Takes the page's screenshots again with the browser test and puts them in docs/web/, where the
# README shows them. Look at them before committing them.
#   usage: tests/web/update_screenshots.sh BUILD
set -eu
build=$1
cd "$(dirname "$0")/../.."
ctest --test-dir "$build" -R '^web\.test_browser$' --output-on-failure
mkdir -p docs/web
cp "$build"/tests/web/screenshots/*.png docs/web/
echo "docs/web/: $(ls docs/web | tr '\n' ' ')"
