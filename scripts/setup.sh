#!/usr/bin/env bash
# Installs every Debian package the build, the tools, the tests and the fuzz
# targets (clang with its libFuzzer runtime), the Python package (its tests,
# wheel, style and type checks), the manual pages (scdoc), the
# Debian packages (file, for CPack) and the format check need.
# Safe to run again: it installs only what is missing, without questions.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libstb-dev nlohmann-json3-dev
  qt6-base-dev fonts-noto-cjk libudev-dev libsodium-dev
  clang libclang-rt-14-dev clang-format
  python3 python3-pytest python3-build python3-setuptools python3-venv python3-numpy python3-pycodestyle python3-mypy
  scdoc file
)
if [[ "${DACTYL_WITH_VM:-0}" == 1 ]]; then
  # scripts/usb-vm.sh: QEMU, a static busybox for the guest, and the tools that
  # resolve module dependencies and pack the initramfs (the kernel package
  # itself is downloaded and unpacked by the script, never installed).
  packages+=(qemu-system-x86 busybox-static kmod cpio xz-utils zstd)
fi
if [[ "${DACTYL_WITH_PACKAGES:-0}" == 1 ]]; then
  # scripts/check-packages.sh: the checkers of the Debian packages, their
  # desktop entry and their AppStream metadata.
  packages+=(lintian desktop-file-utils appstream)
fi
if [[ "${DACTYL_WITH_WINDOWS:-0}" == 1 ]]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 googletest xvfb)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
