#!/usr/bin/env bash
# Installs what is missing, builds Tessaro and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DTESSARO_BUILD_TESTS=OFF
if [ -x build/bin/tessaro ]; then
  exec build/bin/tessaro "$@"
fi
exec build/bin/tessaro-qr --help
