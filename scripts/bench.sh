#!/usr/bin/env bash
# Installs the benchmark peers, builds the benchmarks into ./build-bench (Release) and runs them.
# Optional arguments: benchmark program names to run (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)"
export QT_QPA_PLATFORM=offscreen
progs=("$@")
if [ ${#progs[@]} -eq 0 ]; then
  mapfile -t progs < <(find build-bench/bin -maxdepth 1 -name 'bench_*' -type f -executable -printf '%f\n' | sort)
fi
for p in "${progs[@]}"; do
  echo "== $p"
  "build-bench/bin/$p"
done
