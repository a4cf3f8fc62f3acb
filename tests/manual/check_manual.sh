#!/usr/bin/env bash
# A program and its manual page say the same things: the program answers
# --version with its name and the project's version, and the long options its
# --help lists (its own and every command's, all the way down) are exactly the
# ones the manual page names; every command appears in the page too.
# Usage: check_manual.sh PROGRAM PAGE.scd NAME VERSION
set -euo pipefail
program=$1 page=$2 name=$3 version=$4
status=0

answer=$("$program" --version)
if [[ $answer != "$name $version" ]]; then
  echo "--version answers '$answer', not '$name $version'"
  status=1
fi

declare -A from_help=()
commands=()
# Reads the help of one command (given as its words) and of its commands.
walk() {
  local help
  help=$("$program" "$@" --help)
  while read -r option; do from_help[$option]=1; done < <(
    sed -nE 's/^ +(-[a-zA-Z], ?)?(--[a-z][a-z0-9-]*).*/\2/p' <<<"$help")
  local subs
  subs=$(awk '/^Subcommands:/ {on = 1; next} on && /^$/ {on = 0} on && /^  [a-z]/ {print $1}' <<<"$help")
  local sub
  for sub in $subs; do
    commands+=("$sub")
    walk "$@" "$sub"
  done
}
walk

mapfile -t in_page < <(grep -oE -- '--[a-z][a-z0-9-]*' "$page" | sort -u)
mapfile -t in_help < <(printf '%s\n' "${!from_help[@]}" | sort -u)
missing=$(comm -23 <(printf '%s\n' "${in_help[@]}") <(printf '%s\n' "${in_page[@]}"))
extra=$(comm -13 <(printf '%s\n' "${in_help[@]}") <(printf '%s\n' "${in_page[@]}"))
if [[ -n $missing ]]; then
  echo "in --help but not in $(basename "$page"):" $missing
  status=1
fi
if [[ -n $extra ]]; then
  echo "in $(basename "$page") but not in --help:" $extra
  status=1
fi
for command in "${commands[@]}"; do
  if ! grep -q -- "\*$command\*" "$page"; then
    echo "the command $command is not in $(basename "$page")"
    status=1
  fi
done
((status == 0)) && echo "$name: --version, and ${#in_help[@]} options and ${#commands[@]} commands in --help and the manual alike"
exit "$status"
