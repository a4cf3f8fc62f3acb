#!/usr/bin/env bash
# Sets up, builds the dactyl tool, and runs an enroll → identify → delete cycle.
# With a reader attached it uses that reader; without one it starts a virtual
# reader for each step, with a virtual finger pressed automatically.
# Usage: scripts/run.sh [FINGER]   (finger slot 1-5, default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
finger=${1:-1}

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target dactyl -j "$(nproc)"
dactyl=build/default/src/cli/dactyl
export DACTYLLINK_LOG_DIR=${DACTYLLINK_LOG_DIR:-$PWD/build/default/SmartCard_Log}

reader=()
if [[ "$("$dactyl" --json readers)" == '{"readers":[]}' ]]; then
  state=$(mktemp -d)/virtual-card.state
  trap 'rm -rf "$(dirname "$state")"' EXIT
  echo "No reader attached: using a virtual reader (virtual finger 7)."
  reader=(--virtual --finger-id 7 --virtual-state "$state")
fi

echo "== info";     "$dactyl" "${reader[@]}" info
echo "== enroll";   "$dactyl" "${reader[@]}" enroll "$finger" --steps 3
echo "== identify"; "$dactyl" "${reader[@]}" identify
echo "== verify";   "$dactyl" "${reader[@]}" verify "$finger"
echo "== delete";   "$dactyl" "${reader[@]}" delete "$finger"
echo "Done: finger $finger was enrolled, identified, verified and deleted."
