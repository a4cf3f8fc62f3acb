#!/usr/bin/env bash
# Checks every tracked C and C++ file against .clang-format and prints what
# differs, as a diff per file. Exit status 1 when any file differs.
#
# Usage: scripts/check-format.sh [--fix] [FILE...]
#   --fix         format the files in place instead
#   FILE...       only these files (default: every tracked C/C++ file)
#   CLANG_FORMAT  the clang-format to use (default clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

fix=false
if [[ ${1:-} == --fix ]]; then
  fix=true
  shift
fi
if (($# > 0)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi

if $fix; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

# One run over every file answers the common case (all match) quickly; only
# when it fails is each file looked at for its diff.
if "$clang_format" --dry-run --Werror --style=file "${files[@]}" 2>/dev/null; then
  echo "${#files[@]} files match .clang-format"
  exit 0
fi

differing=0
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run --Werror --style=file "$file" 2>/dev/null; then
    diff -u --label "$file" --label "$file (formatted)" "$file" <("$clang_format" --style=file "$file") || true
    differing=$((differing + 1))
  fi
done
if ((differing > 0)); then
  echo "$differing of ${#files[@]} files differ from .clang-format (scripts/check-format.sh --fix formats them)" >&2
  exit 1
fi
echo "${#files[@]} files match .clang-format"
