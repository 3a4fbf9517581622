#!/bin/sh
# Builds everything and runs the whole test suite: unit, wire, program and tool tests,
# then the same unit tests under AddressSanitizer and UBSan with clang, and a short run of
# each fuzzer.
#   usage: ./test.sh             FUZZ_SECONDS=<n> ./test.sh   (default 30 per fuzzer;
#   an input that takes over 10 s counts as a hang)
set -eu
cd "$(dirname "$0")"
tools/deps.sh clang libclang-rt-14-dev pkg-config dpkg-dev
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_LGPIO=SIM -DEPD_WIRINGPI=SIM >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEPD_SANITIZE=ON -DEPD_FUZZ=ON -DEPD_BUILD_BENCH=OFF -DEPD_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
for fuzzer in build-fuzz/bin/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    echo "== $name for ${FUZZ_SECONDS:-30} s"
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/artifacts"
    if ! "$fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -print_final_stats=0 \
        -artifact_prefix=build-fuzz/artifacts/ "build-fuzz/corpus/$name" \
        >"build-fuzz/$name.log" 2>&1; then
        tail -n 40 "build-fuzz/$name.log"
        echo "$name failed; the input that failed is in build-fuzz/artifacts/" >&2
        exit 1
    fi
    tail -n 1 "build-fuzz/$name.log"
done
echo "all tests passed"
