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
# At its end it says how long each phase took (and appends the same lines to the file
# $EPD_PHASE_TIMES, if set, which .ci/run prints).
set -eu
cd "$(dirname "$0")"
scripts/deps.sh clang clang-format libclang-rt-14-dev pkg-config dpkg-dev lintian ccache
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

# phase NAME: the phase before it ends here; the next one is NAME.
phase_times=""
phase_name=""
phase_start=$(date +%s)
phase() {
    now=$(date +%s)
    if [ -n "$phase_name" ]; then
        phase_times="$phase_times$(printf '%-28s %5d s' "$phase_name" $((now - phase_start)))
"
    fi
    phase_name=$1
    phase_start=$now
}

# Every build through the compiler cache (Debian's ccache, in ~/.cache/ccache), with paths
# taken relative to the tree: what the real-library build shares with the first build is
# compiled once, and a later run, in this clone or another, compiles only what changed.
# CCACHE_DISABLE=1 turns it off.
export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER-ccache}"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR-$PWD}"
# compiled: how many compilations the last build ran, and how many came from the cache.
cache_count() {
    ccache --print-stats 2>/dev/null | awk '
        $1 ~ /^(direct|preprocessed)_cache_hit$/ { hit += $2 }
        $1 == "cache_miss" { miss += $2 }
        END { print hit + 0, miss + 0 }'
}
cache_before=$(cache_count)
compiled() {
    cache_after=$(cache_count)
    # shellcheck disable=SC2086  # two numbers each
    set -- $cache_before $cache_after
    echo "== $(($4 - $2)) compiled, $(($3 - $1)) from the cache"
    cache_before=$cache_after
}
# No test may hang the run: one still running after 5 minutes fails (the slowest take half a
# minute).
timeout=300
# The sanitizer build and the real-library build run the first build's tests: they start
# with its measured costs, so that CTest starts the slowest first.
share_costs() {
    mkdir -p "$1/Testing/Temporary"
    if [ -f build/Testing/Temporary/CTestCostData.txt ]; then
        cp build/Testing/Temporary/CTestCostData.txt "$1/Testing/Temporary/"
    fi
}

phase "layout check"

# Every C++ file laid out as .clang-format says (fuzz seeds are data); clang-format -i FILE
# mends one.
find board driver panel gui fonts picture show watch bridge programs app sim tools tests bench examples python -path '*/corpus' -prune \
    -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format --dry-run -Werror

# Configured for /usr, as the Debian package must be; the install tests install elsewhere.
# The kit optimised as a build of it is, without its debug information, which costs half again
# the compile time and serves no test (a build of your own keeps it); the tests' own sources
# unoptimised: a third less of their compile time, and the same time to run (they spend it in
# the kit's code and the programs they start).
phase "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DEPD_TEST_SOURCE_FLAGS=-O0 -DEPD_BOARDS=SIM >/dev/null
cmake --build build -j"$jobs"
compiled
phase "tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout "$timeout"
# The README's first command, on the build just made: the demos' pictures in build/demo-out/.
EPD_SIM_OUT_ROOT=build/demo-out ./demo.sh >/dev/null

phase "real libraries: build, tests"
share_costs build-real-kit
JOBS=$jobs scripts/real_boards_test.sh build build-real build-real-kit
compiled

# The packages on a minimal Debian system, installed with apt as a user would: what each
# brings, and the service's checks there (root and Debian's mirror needed; its root is kept in
# build/minbase). Mostly apt's waits on the mirror and the disk, so it runs beside the
# sanitizers' build, and says what it found once that is built.
minbase=""
if [ "$(id -u)" -eq 0 ]; then
    scripts/minbase_check.sh build build/minbase >build/minbase.log 2>&1 &
    minbase=$!
else
    echo "== the packages on a minbase root: skipped, debootstrap needs root"
fi

# Line tables are all the sanitizers' and fuzzers' reports need of debug information (file
# and line of every frame): the build is a third smaller than with full debug information,
# in about the same time (the instrumentation is what costs).
# Every layer's tests under the sanitizers but the package's and the docs', which check files
# and texts, not memory, and ran on the first build. The tests' own sources unoptimised: under
# AddressSanitizer they then run a third longer (199 s against 138 s at -O1 on two cores), and
# compile in 70 s less; with an empty cache it is even, and -O0 held up better in CI's run.
sanitized_tiers="sim;driver;gui;fonts;text;picture;watch;show;programs;bridge;web;python"
phase "sanitizers: build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_BOARDS=SIM \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DEPD_TEST_SOURCE_FLAGS=-O0 -DEPD_TEST_TIERS="$sanitized_tiers" \
    -DEPD_SANITIZE=ON -DEPD_FUZZ=ON -DEPD_BUILD_BENCH=OFF -DEPD_BUILD_TOOLS=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
compiled
if [ -n "$minbase" ]; then
    phase "minbase packages, waited"
    if ! wait "$minbase"; then
        cat build/minbase.log
        echo "the packages' check on a minbase root failed" >&2
        exit 1
    fi
    cat build/minbase.log
fi
phase "sanitizers: tests"
share_costs build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout "$timeout"

# The fuzzers, as many at a time as there are cores but at least four (on fewer cores each
# gets a share of one), each from its committed seeds (tests/**/corpus/<name>/) and what its
# earlier runs found (build-fuzz/corpus/<name>/).
fuzz_batch=$((jobs > 4 ? jobs : 4))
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
phase "fuzzers"
echo "== fuzzing, ${FUZZ_SECONDS:-30} s per fuzzer"
fuzz_failed=0
running=""
for fuzzer in build-fuzz/bin/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    run_fuzzer "$fuzzer" &
    running="$running $(basename "$fuzzer"):$!"
    set -- $running
    if [ $# -eq "$fuzz_batch" ]; then
        for entry in $running; do report_fuzzer "${entry%%:*}" "${entry#*:}"; done
        running=""
    fi
done
for entry in $running; do report_fuzzer "${entry%%:*}" "${entry#*:}"; done
[ "$fuzz_failed" -eq 0 ] || exit 1
phase ""
echo "== time of each phase, on $jobs cores"
printf '%s' "$phase_times"
if [ -n "${EPD_PHASE_TIMES:-}" ]; then
    printf '%s' "$phase_times" | sed 's/^/test.sh: /' >>"$EPD_PHASE_TIMES"
fi
echo "all tests passed"
