#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs it on a corpus seeded from the target's corpus folder in the repository.
#   ./scripts/fuzz.sh TARGET [seconds (default 300)] [more libFuzzer flags...]
#   ./scripts/fuzz.sh [seconds]          (the query target, as before)
# Targets: query (query text), event_form (event JSON bodies), timestamp (ISO 8601 text),
# transfer (export/import documents), request_reader (the bytes of an HTTP connection),
# share_file (the share files that sync writes and reads).
# A crash or a run longer than 5 seconds stops it and leaves the input in build-fuzz/ as
# <target>-crash-*, -timeout-* or -oom-*; replay one with ./build-fuzz/bin/<target>_fuzz <file>,
# then keep it in the target's seed corpus so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=query
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then
  target=$1
  shift
fi
seconds=${1:-300}
shift || true
dict=()
case "$target" in
  query) seeds=query/fuzz/corpus dict=(-dict=query/fuzz/query.dict) ;;
  event_form | timestamp) seeds=core/fuzz/corpus/$target ;;
  transfer | request_reader | share_file) seeds=server/fuzz/corpus/$target ;;
  *)
    echo "fuzz.sh: unknown target '$target' (query, event_form, timestamp, transfer," \
      "request_reader, share_file)" >&2
    exit 2
    ;;
esac
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_SANITIZE=address,undefined -DHL_FUZZ=ON \
  -DHL_BUILD_TESTS=OFF -DHL_BUILD_BENCH=OFF -DHL_BUILD_WEBUI=OFF
cmake --build build-fuzz -j "${JOBS:-2}" --target "${target}_fuzz"
corpus=build-fuzz/corpus/$target
mkdir -p "$corpus"
cp -n "$seeds"/* "$corpus"/
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
./build-fuzz/bin/"${target}_fuzz" -max_total_time="$seconds" -timeout=5 -max_len=16384 \
  "${dict[@]}" -artifact_prefix=build-fuzz/"$target"- "$corpus" "$@"
