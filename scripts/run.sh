#!/usr/bin/env bash
# Builds the project and starts the server with its default settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/bin/hl-server ]; then
  exec build/bin/hl-server "$@"
fi
echo "Built the libraries; the hl-server program is not part of this version yet."
