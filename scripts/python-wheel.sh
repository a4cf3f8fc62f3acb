#!/usr/bin/env bash
# Builds the dactyllink wheel with Debian's tools, installs it into a fresh
# virtual environment without the network, and runs the Python example there
# against a dactyl-sim virtual reader. Usage: scripts/python-wheel.sh [build dir]
# Without a build dir it sets up, configures and builds the default preset's
# library and dactyl-sim first, as the other scripts do; a build dir given
# (as ctest does) must hold them already. The wheel is left in
# <build dir>/python-wheel/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
began=$SECONDS
if (($# == 0)); then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target DactylLink dactyl-sim -j "$(nproc)"
fi
given=${1:-build/default}
[[ -d $given ]] || { echo "python-wheel: no build folder $given" >&2; exit 2; }
build=$(realpath "$given")
python=${DACTYL_PYTHON:-/usr/bin/python3}
library=$build/src/devicelink/libDactylLink.so
sim=$build/src/simulator/program/dactyl-sim
for f in "$library" "$sim"; do
  [[ -e $f ]] || { echo "python-wheel: $f is missing: build DactylLink and dactyl-sim in $build" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A copy, so that the build's own folders never land in the source tree.
cp -r bindings/python "$scratch/source"
rm -rf "$scratch/source/tests"
out=$build/python-wheel
rm -rf "$out"
"$python" -m build --wheel --no-isolation --outdir "$out" "$scratch/source" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; exit 1; }
wheel=$(ls "$out"/dactyllink-*.whl)

"$python" -m venv "$scratch/venv"
"$scratch/venv/bin/pip" install --no-index --quiet "$wheel"
# From another folder, so that only the installed package can be imported.
(cd "$scratch" && DACTYLLINK_LIBRARY=$library DACTYLLINK_SIM=$sim DACTYLLINK_LOG_DIR=$scratch/log \
  "$scratch/venv/bin/python" "$root/examples/python/enroll_and_verify.py" --virtual --png "$scratch/press.png")
[[ -s $scratch/press.png ]]
echo "python-wheel: $(basename "$wheel") installed into a fresh venv and its example ran ($((SECONDS - began)) s)"
