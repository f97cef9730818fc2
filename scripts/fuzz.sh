#!/usr/bin/env bash
# Builds the query fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs it on a corpus seeded from query/fuzz/corpus.
#   ./scripts/fuzz.sh [seconds (default 300)] [more libFuzzer flags...]
# A crash or a run longer than 5 seconds stops it and leaves the input in build-fuzz/ as
# crash-*, timeout-* or oom-*; replay one with ./build-fuzz/bin/query_fuzz <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_SANITIZE=address,undefined -DHL_FUZZ=ON \
  -DHL_BUILD_TESTS=OFF -DHL_BUILD_BENCH=OFF -DHL_BUILD_WEBUI=OFF
cmake --build build-fuzz -j "${JOBS:-2}" --target query_fuzz
mkdir -p build-fuzz/corpus
cp -n query/fuzz/corpus/* build-fuzz/corpus/
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
./build-fuzz/bin/query_fuzz -max_total_time="$seconds" -timeout=5 -max_len=16384 \
  -dict=query/fuzz/query.dict -artifact_prefix=build-fuzz/ build-fuzz/corpus "$@"
