#!/usr/bin/env bash
# Builds DactylLink.dll, dactyl.exe and DactylStation.exe with MinGW-w64,
# checks the DLL's export table, and runs the library tests, dactyl.exe's
# virtual cycle and DactylStation.exe's window tests under Wine.
# The DLL lands in build/windows/src/devicelink/, dactyl.exe in
# build/windows/src/cli/ and DactylStation.exe in build/windows/src/station/win32/
# (each with a copy of the DLL beside it).
# Usage: scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
DACTYL_WITH_WINDOWS=1 bash scripts/setup.sh

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
# The export table is checked here and again among the tests; a mismatch
# still lets the tests run, and fails the script at the end.
exports=0
bash scripts/check-exports.sh build/windows/src/devicelink/DactylLink.dll || exports=$?

# A private Wine prefix, created once (about 10 s) and kept with the build.
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The station's windows need a display: without one, a virtual X server of
# this script's own, ended with it.
# Xvfb picks a free display itself and writes its number once it accepts
# clients.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 600); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(tr -d '[:space:]' <"$display_file")
  rm -f "$display_file"
fi
# One persistent server for all test processes, instead of one each.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true; if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" || true; fi' EXIT
wine cmd /c exit
# Under load Wine now and then fails to start a test process at all (it
# "fails" in 0.00 s without a line of output): such a test gets one more run.
# A test that runs and fails fails both times.
ctest --preset windows -j "$(nproc)" --repeat until-pass:2

# ---- package ---------------------------------------------------------------
# DactylLink-<version>-win64.zip (CPack), unpacked into an empty folder and
# run from there: nothing outside the zip may be needed.
bash scripts/check-windows-zip.sh build/windows

exit "$exports"
