#!/usr/bin/env bash
# Builds the Debian package build/tessaro_<version>_amd64.deb (CPack, dependencies from
# dpkg-shlibdeps) from a release build in ./build. Extra arguments go to cmake's configure step.
#   bash scripts/package.sh
#   apt install ./build/tessaro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
bash scripts/build.sh "$@"
cd build
cpack -G DEB
ls -1 "$PWD"/tessaro_*.deb
