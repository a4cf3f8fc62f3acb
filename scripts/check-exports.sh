#!/usr/bin/env bash
# Checks a built DactylLink.dll: its export table holds exactly the names of
# the export list, undecorated; every "Second = First" line of the list names
# one entry twice (same address); and it needs no MinGW runtime DLL.
#
# Usage: scripts/check-exports.sh DLL [LIST]
#   LIST: src/devicelink/abi/exports.txt by default, or the public header, whose
#   DL_API declarations are then the list (no second names).
#   OBJDUMP: the objdump to use (default x86_64-w64-mingw32-objdump).
set -euo pipefail

dll=${1:?usage: check-exports.sh DLL [LIST]}
root=$(cd "$(dirname "$0")/.." && pwd)
list=${2:-$root/src/devicelink/abi/exports.txt}
[[ -e $list ]] || list=$root/include/dactyllink/dactyllink.h
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$objdump" -p "$dll" >"$work/dump"

# "name address" for every exported name.
awk '
  /^Export Address Table -- / { section = "eat"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
  /^[^\t ]/ { section = "" }
  section == "eat" && /Export RVA/ { gsub(/[][]/, " "); address[$1] = $4 }
  section == "names" && /^\t\[/ { gsub(/[][]/, " "); name[$1] = $2 }
  END { for (i in name) print name[i], address[i] }
' "$work/dump" | sort >"$work/actual"

# "name first-name" for every listed name.
if [[ $list == *.h ]]; then
  sed -nE 's/.*DL_API[^(]*DL_CALL[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(.*/\1 \1/p' "$list"
else
  # The build's own reader of the list, so both read it the same way.
  cmake -DLIST="$list" -P "$root/cmake/print_export_list.cmake"
fi | sort -u >"$work/expected"

status=0
cut -d' ' -f1 "$work/actual" >"$work/actual_names"
cut -d' ' -f1 "$work/expected" | sort -u >"$work/expected_names"
if missing=$(comm -13 "$work/actual_names" "$work/expected_names") && [[ -n $missing ]]; then
  echo "listed but not exported ($(wc -l <<<"$missing")):" $missing
  status=1
fi
if extra=$(comm -23 "$work/actual_names" "$work/expected_names") && [[ -n $extra ]]; then
  echo "exported but not listed ($(wc -l <<<"$extra")):" $extra
  status=1
fi

# Second names: the same address as their first name.
while read -r second first; do
  [[ $second == "$first" ]] && continue
  a=$(awk -v n="$second" '$1 == n { print $2 }' "$work/actual")
  b=$(awk -v n="$first" '$1 == n { print $2 }' "$work/actual")
  if [[ -n $a && -n $b && $a != "$b" ]]; then
    echo "$second is not the entry of $first ($a, $b)"
    status=1
  fi
done <"$work/expected"

if runtime=$(sed -nE 's/^[[:space:]]*DLL Name: (lib.*)$/\1/Ip' "$work/dump") && [[ -n $runtime ]]; then
  echo "needs MinGW runtime DLLs:" $runtime
  status=1
fi

count=$(wc -l <"$work/actual")
if ((status == 0)); then
  echo "$(basename "$dll"): $count exports match $(basename "$list")"
fi
exit $status
