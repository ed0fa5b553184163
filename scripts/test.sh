#!/usr/bin/env bash
# Installs what is missing (test tools included), builds Tessaro with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh -DTESSARO_BUILD_TESTS=ON
cd build
export QT_QPA_PLATFORM=offscreen
exec ctest --output-on-failure --timeout 600 -j "$(nproc 2>/dev/null || echo 2)"
