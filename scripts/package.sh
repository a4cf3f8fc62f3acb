#!/usr/bin/env bash
# Builds the four Debian packages from a clean clone: libdactyllink<SONAME>
# (the library and the udev rule), libdactyllink-dev, dactyl-tools and
# dactylstation, with CPack from a build for /usr (the `package` preset),
# and prints where they are.
# Usage: scripts/package.sh
#   then: sudo apt install ./build/package/packages/*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
out=build/package/packages
rm -f "$out"/*.deb
cpack --config build/package/CPackConfig.cmake -G DEB >/dev/null
echo "Debian packages in $out:"
ls -1 "$PWD/$out"/*.deb
