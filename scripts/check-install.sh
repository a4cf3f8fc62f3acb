#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and builds the example consumer
# against it, once through the CMake package and once through pkg-config.
# Usage: scripts/check-install.sh [build dir]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S examples -B "$scratch/example" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/example" >/dev/null
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/example/list_readers"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig"
cc -o "$scratch/list_readers_pc" examples/list_readers.c $(pkg-config --cflags --libs dactyllink)
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/list_readers_pc" >/dev/null
echo "installed package consumed through CMake and pkg-config"
