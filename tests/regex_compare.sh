#!/bin/sh
# Runs the comparison of the regular-expression engine with the C library's
# engine and fails on any difference not in the list of known ones: the
# cases where the reference engine is wrong (no match, or a longer one,
# where an assertion rules it out; no match where an empty alternative
# matches; a group reported over more than it matched) or chooses other
# registers (back-references; which way through an assertion ends the
# match). The cases come from a fixed seed, so a run of fewer cases finds a
# part of the list. Usage: regex_compare.sh COMPARE KNOWN CASES
compare=$1 known=$2 cases=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$compare" --seed 1 --cases "$cases" --show 100000000 > "$out"
status=$?
[ $status -le 1 ] || exit $status
tail -n 2 "$out"
new=$(grep '^pattern ' "$out" | grep -vxF -f "$known")
if [ -n "$new" ]; then
  echo "differences not in $known:"
  echo "$new"
  exit 1
fi
