#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under ThreadSanitizer,
# then the Debian packages (built, linted, and as root installed, run, upgraded and purged).
# Any failure or sanitizer report fails the whole command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh

JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

step() { echo; echo "=== $* === (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

step "format check"
bash scripts/format.sh --check
step "include check"
bash scripts/check_includes.sh

step "normal build"
# Browser tests on even in a build tree configured before they were on by default.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_WEBUI_BROWSER_TESTS=ON
cmake --build build -j "$JOBS"
step "all tests (normal build)"
ctest --test-dir build --output-on-failure -j "$JOBS"

step "sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHL_SANITIZE=address,undefined \
  -DHL_BUILD_BENCH=OFF -DHL_BUILD_WEBUI=OFF
cmake --build build-asan -j "$JOBS" --target hl_unit_tests
step "unit tests (address, undefined)"
ctest --test-dir build-asan --output-on-failure -j "$JOBS" -L unit

step "thread sanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHL_SANITIZE=thread \
  -DHL_BUILD_BENCH=OFF -DHL_BUILD_WEBUI=OFF
cmake --build build-tsan -j "$JOBS" --target hl_concurrency_tests
step "concurrency tests (thread)"
ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L concurrency --no-tests=ignore

step "Debian packages (build, lintian, install, run, upgrade, purge)"
bash tests/packaging/package_test.sh

echo; echo "All tests passed."
