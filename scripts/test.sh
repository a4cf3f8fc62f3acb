#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test. Usage: scripts/test.sh [preset...]
# Without arguments it runs the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("$@")
((${#presets[@]})) || presets=(default)
for preset in "${presets[@]}"; do
  echo "== $preset =="
  cmake --preset "$preset"
  if [[ $preset == tsan ]]; then
    # The thread-checked run takes only the tests labelled concurrency.
    cmake --build --preset "$preset" -j "$(nproc)" --target concurrency_tests
  else
    cmake --build --preset "$preset" -j "$(nproc)"
  fi
  ctest --preset "$preset" -j "$(nproc)"
done
