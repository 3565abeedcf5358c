#!/bin/sh
# Runs the comparison of the regular-expression engine with the C library's
# engine. Differences where enumerating every way the pattern can match
# shows the reference wrong and the engine right are counted apart; any
# other difference must be in the list of known ones, where both answers
# describe a way of matching and the engines choose differently (an
# assertion repeated inside a loop that matches empty text). The cases come
# from a fixed seed, so a run of fewer cases finds a part of the list.
# Usage: regex_compare.sh COMPARE KNOWN CASES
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
