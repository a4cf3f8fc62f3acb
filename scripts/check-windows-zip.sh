#!/usr/bin/env bash
# Makes DactylLink-<version>-win64.zip with CPack from a built Windows tree,
# unpacks it into an empty folder and runs its programs from there under Wine:
# `dactyl.exe --virtual info`, and `DactylStation.exe --virtual --screenshot`
# when the zip holds the tool. Prints where the zip is.
# Usage: scripts/check-windows-zip.sh [build dir]   (default build/windows; Wine set up by the caller)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
rm -f "$build"/packages/DactylLink-*-win64.zip
cpack --config "$build/CPackConfig.cmake" -G ZIP >/dev/null
zip=$(ls "$PWD/$build"/packages/DactylLink-*-win64.zip)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
echo "$(basename "$zip"):"
(cd "$unpacked" && find . -type f | sort | sed 's|^\./|  |')
for file in bin/DactylLink.dll bin/dactyl.exe include/dactyllink/dactyllink.h lib/DactylLink.def README.md COPYRIGHT.txt; do
  [[ -f $unpacked/$file ]] || { echo "the zip lacks $file"; exit 1; }
done
ls "$unpacked"/lib/*DactylLink*.a >/dev/null

cd "$unpacked/bin"
wine dactyl.exe --virtual info
if [[ -f DactylStation.exe ]]; then
  shot=$(wine DactylStation.exe --virtual --screenshot shot.png 2>&1)
  echo "$shot"
  [[ -s shot.png ]] || { echo "DactylStation.exe wrote no screenshot"; exit 1; }
  grep -q "Status line: Welcome! Device is ready" <<<"$shot" || { echo "DactylStation.exe is not ready"; exit 1; }
fi
echo "Windows zip: $zip"
