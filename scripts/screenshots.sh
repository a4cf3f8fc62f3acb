#!/usr/bin/env bash
# Renders DactylStation's main window (normal and capture-only layouts,
# English and Japanese, idle, mid-enrolment and with an image) and the about
# box to PNG files under build/screenshots/, offscreen, against the virtual
# reader. Sets up and configures what it needs, as the other scripts do.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-default}"
out="$root/build/screenshots"
mkdir -p "$out"
cd "$root"
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target test_station_main
test_binary="$root/build/$preset/tests/station/main/test_station_main"
STATION_SCREENSHOTS="$out" QT_QPA_PLATFORM=offscreen "$test_binary" screenshots
ls -1 "$out"
