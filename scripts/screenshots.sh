#!/usr/bin/env bash
# Renders DactylStation's main window (normal and capture-only layouts,
# English and Japanese, idle, mid-enrolment and with an image) and the about
# box to PNG files under build/screenshots/, offscreen, against the virtual
# reader. Sets up and configures what it needs, as the other scripts do.
# Where the Windows cross build is set up (scripts/windows.sh), the Windows
# tool's pictures (windows_*.png: English and Japanese idle, mid-enrolment and
# capture-only, and the settings dialog) are rendered under Wine beside them.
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

if command -v wine >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target test_station_win32
  export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  xvfb_pid=
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display and writes its number once it accepts clients.
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 600); do [ -s "$display_file" ] && break; sleep 0.1; done
    export DISPLAY=:$(tr -d '[:space:]' <"$display_file")
    rm -f "$display_file"
  fi
  trap 'if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" || true; fi' EXIT
  STATION_SCREENSHOTS="$(wine winepath -w "$out" 2>/dev/null)" \
    wine "$root/build/windows/tests/station_win32/test_station_win32.exe" \
    --gtest_filter='StationWindowPictures.*:StationWindowTest.Settings*'
fi
ls -1 "$out"
