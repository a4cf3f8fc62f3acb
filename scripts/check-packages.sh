#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them as a user
# would meet them, on this machine: lintian finds no error, the desktop entry
# and the AppStream metadata validate, `apt-get install ./*.deb` installs
# them, the installed programs and the example consumer (through pkg-config)
# work from the installed files only, and purging the packages leaves none of
# their files behind. Needs root or sudo; the packages are purged at the end
# even when a check fails.
# Usage: scripts/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
DACTYL_WITH_PACKAGES=1 bash scripts/setup.sh

bash scripts/package.sh
mapfile -t debs < <(ls "$PWD"/build/package/packages/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages: ${packages[*]}"

# lintian: errors fail; warnings and the rest are printed. It refuses to
# run as root without this.
lintian --allow-root --fail-on error --info "${debs[@]}"

scratch=$(mktemp -d)
chmod 755 "$scratch"
purge() {
  "${sudo_cmd[@]}" apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap purge EXIT

"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${debs[@]}" >/dev/null
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >"$scratch/files"
ls -A /usr/bin >"$scratch/bin-before"

desktop-file-validate /usr/share/applications/dactylstation.desktop
appstreamcli validate --no-net /usr/share/metainfo/*DactylStation.metainfo.xml
man -w dactyl dactyl-sim dactylstation 3 dactyllink >/dev/null

# The programs run as an ordinary user would run them (not root: /usr/bin
# must stay untouched), from the installed files only.
user_home=$scratch/home
mkdir -p "$user_home"
chown nobody "$user_home"
as_user() {
  "${sudo_cmd[@]}" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$user_home" QT_QPA_PLATFORM=offscreen "$@"
}
as_user dactyl --version
as_user dactyl --virtual info
shot=$(as_user dactylstation --virtual --screenshot "$user_home/station.png" 2>/dev/null)
echo "$shot"
grep -q "Status line: Welcome! Device is ready" <<<"$shot"
test -s "$user_home/station.png"
test -f "$user_home/.config/DactylStation/virtual/Config.dat"
# Nothing was written beside the installed programs.
ls -A /usr/bin >"$scratch/bin-after"
written=$(comm -13 "$scratch/bin-before" "$scratch/bin-after")
[[ -z $written ]] || { echo "written beside the programs in /usr/bin:" $written; exit 1; }

# The example consumer, built against the installed development package.
cc -o "$scratch/list_readers" examples/list_readers.c $(pkg-config --cflags --libs dactyllink)
"$scratch/list_readers"

"${sudo_cmd[@]}" apt-get purge -y -q "${packages[@]}" >/dev/null
left=0
while read -r path; do
  [[ -e $path || -L $path ]] || continue
  # A folder another package owns too (/usr/bin, hicolor's) stays.
  if [[ -d $path && ! -L $path ]] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path"
  left=1
done <"$scratch/files"
((left == 0))
echo "packages built, checked, installed, used and purged without a trace"
