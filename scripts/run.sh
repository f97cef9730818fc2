#!/usr/bin/env bash
# Builds hl-server (with the dashboard and the API viewer unless the build was configured with
# -DHL_BUILD_WEBUI=OFF) and starts it with the settings of its configuration file: by default
# http://localhost:5600/ on the "orm" storage in the per-user data directory. Options are passed
# on (./scripts/run.sh --testing, ./scripts/run.sh --help). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=(hl-server)
if grep -q '^HL_BUILD_WEBUI:BOOL=ON$' build/CMakeCache.txt; then
  targets+=(webui hl_apidocs)
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"
exec build/bin/hl-server "$@"
