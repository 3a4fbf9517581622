#!/bin/sh
# Makes sure the Debian packages that the build and the tests need are installed: installs
# what is missing when run as root, and otherwise says what to install.
#   usage: scripts/deps.sh [extra-package ...]
set -eu
packages="cmake make g++ libpng-dev libjpeg62-turbo-dev libgtest-dev $*"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
else
    echo "missing packages:$missing" >&2
    echo "install them with: sudo apt-get install$missing" >&2
    exit 1
fi
