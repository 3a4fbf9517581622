#!/bin/sh
# Checks the layout of the C++ sources, builds everything and runs the whole test suite: unit,
# wire, program, tool, network (the bridges against a broker and a server they start), install
# and Python tests (the Debian packages with lintian among them);
# the kit built as a Pi builds it, against the real board libraries (the simulated board's
# stand-ins installed as those, in prefixes of their own), with its program and install tests;
# the packages installed on a minbase root, as root; then the same tests under
# AddressSanitizer, UBSan and the standard library's checks with clang, and a short run of
# each fuzzer.
#   usage: ./test.sh             FUZZ_SECONDS=<n> ./test.sh   (default 30 per fuzzer;
#   an input that takes over 10 s counts as a hang)
set -eu
cd "$(dirname "$0")"
scripts/deps.sh clang clang-format libclang-rt-14-dev pkg-config dpkg-dev lintian
# systemd-analyze, which checks the watch service's unit.
scripts/deps.sh systemd
# The text layer's libraries, the fonts its tests draw with (Latin, Greek, Cyrillic, Arabic
# and Hebrew in DejaVu, Devanagari in Lohit, Thai in Loma), and HarfBuzz's hb-shape, the
# reference its shaping is tested against.
scripts/deps.sh libfreetype-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev libharfbuzz-bin \
    fonts-dejavu-core fonts-terminus-otb fonts-unifont xfonts-terminus fonts-lohit-deva \
    fonts-tlwg-loma-otf
# The bridges: their MQTT and HTTP client libraries and JSON; the broker, its clients and openssl
# that their tests run.
scripts/deps.sh libmosquitto-dev libcurl4-openssl-dev nlohmann-json3-dev mosquitto mosquitto-clients \
    openssl
# The web page: its HTTP server, its password's hash, and the browser its tests drive.
scripts/deps.sh libmicrohttpd-dev libsodium-dev chromium chromium-driver python3-selenium
# The Python package: the system Python's headers, pybind11, and what its tests use.
scripts/deps.sh python3-dev pybind11-dev python3-pil python3-numpy python3-pytest
jobs=$(nproc)

# Every C++ file laid out as .clang-format says (fuzz seeds are data); clang-format -i FILE
# mends one.
find board driver panel gui fonts picture show watch bridge programs app sim tools tests bench examples python -path '*/corpus' -prune \
    -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format --dry-run -Werror

# Configured for /usr, as the Debian package must be; the install tests install elsewhere.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DEPD_BOARDS=SIM >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The README's first command, on the build just made: the demos' pictures in build/demo-out/.
EPD_SIM_OUT_ROOT=build/demo-out ./demo.sh >/dev/null

JOBS=$jobs scripts/real_boards_test.sh build build-real

# The packages on a minimal Debian system, installed with apt as a user would: what each
# brings, and the service's checks there (root and Debian's mirror needed; its root is kept in
# build/minbase).
if [ "$(id -u)" -eq 0 ]; then
    scripts/minbase_check.sh build build/minbase
else
    echo "== the packages on a minbase root: skipped, debootstrap needs root"
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_BOARDS=SIM \
    -DEPD_SANITIZE=ON -DEPD_FUZZ=ON -DEPD_BUILD_BENCH=OFF -DEPD_BUILD_TOOLS=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure -j"$jobs"

# The fuzzers, up to four at a time, each from its committed seeds (tests/**/corpus/<name>/)
# and what its earlier runs found (build-fuzz/corpus/<name>/).
run_fuzzer() {
    name=$(basename "$1")
    seeds=$(find tests -type d -path "*/corpus/$name")
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/artifacts"
    # No input may make the code allocate 64 MB at once, the picture tool's bound.
    # shellcheck disable=SC2086  # $seeds: none or one folder
    "$1" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -malloc_limit_mb=64 -print_final_stats=0 \
        -artifact_prefix="build-fuzz/artifacts/$name-" "build-fuzz/corpus/$name" $seeds \
        >"build-fuzz/$name.log" 2>&1
}
report_fuzzer() {
    if wait "$2"; then
        echo "== $1: $(tail -n 1 "build-fuzz/$1.log")"
    else
        tail -n 40 "build-fuzz/$1.log"
        echo "$1 failed; the input that failed is in build-fuzz/artifacts/" >&2
        fuzz_failed=1
    fi
}
echo "== fuzzing, ${FUZZ_SECONDS:-30} s per fuzzer"
fuzz_failed=0
running=""
for fuzzer in build-fuzz/bin/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    run_fuzzer "$fuzzer" &
    running="$running $(basename "$fuzzer"):$!"
    set -- $running
    if [ $# -eq 4 ]; then
        for entry in $running; do report_fuzzer "${entry%%:*}" "${entry#*:}"; done
        running=""
    fi
done
for entry in $running; do report_fuzzer "${entry%%:*}" "${entry#*:}"; done
[ "$fuzz_failed" -eq 0 ] || exit 1
echo "all tests passed"
