#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"

# The readers of untrusted files run again under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON \
  -DTAV_BUILD_APP=OFF -DTAV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target tav_image_tests

# Every reader of untrusted files is fuzzed briefly over its committed seed corpus (clang,
# libFuzzer, the sanitizers and the targets' own checks); a finding fails the suite. README
# says how to run them longer.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAV_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"

status=0
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -L image --output-on-failure -j "$jobs") || status=1
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs") || status=1
TAV_FUZZ_JOBS="$jobs" fuzz/run.sh build-fuzz "${TAV_FUZZ_SECONDS:-5}" || status=1
exit $status
