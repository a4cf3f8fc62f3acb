#!/usr/bin/env bash
# Sets up, builds, and opens DactylStation on a virtual reader, with the
# "Virtual finger" panel beside it. Without a display it renders the window
# offscreen to build/station.png instead, says where, and exits.
# Usage: scripts/station.sh [extra dactylstation arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target dactylstation DactylLink -j "$(nproc)"
station=build/default/src/station/dactylstation
export DACTYLLINK_LOG_DIR=${DACTYLLINK_LOG_DIR:-$PWD/build/default/SmartCard_Log}

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: rendering the window offscreen."
  QT_QPA_PLATFORM=offscreen "$station" --virtual --screenshot build/station.png "$@"
  exit 0
fi
exec "$station" --virtual "$@"
