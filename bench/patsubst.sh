#!/usr/bin/env bash
# patsubst over growing texts (moving the first letter of every word to its
# end): the time should grow in proportion to the text's length.
# Usage: bench/patsubst.sh [path/to/qz]   (default: build/release/qz)
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=$(realpath "${1:-build/release/qz}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for mib in 1 2 4 8; do
  awk -v n=$((mib * 1048576)) 'BEGIN { srand(7); split("lorem ipsum dolor sit amet elit sed do", w, " ");
       while (b < n) { s = w[int(rand() * 8) + 1]; printf "%s ", s; b += length(s) + 1; if (rand() < 0.1) { print ""; b++ } } }' \
    > "$work/text.txt"
  printf 'patsubst(include(`text.txt'"'"'), `\\<\\(\\w\\)\\(\\w*\\)'"'"', `\\2\\1'"'"')' > "$work/in.qz"
  start=$(date +%s.%N)
  (cd "$work" && "$QZ" in.qz > out.txt)
  end=$(date +%s.%N)
  printf '%2d MiB  %6.2f s\n' "$mib" "$(echo "$end - $start" | bc)"
done

# Back-references over a text that cannot match: answered by the filter,
# in time linear in the text; without it the first search never ends.
echo "back-references, no match possible:"
for mib in 1 4; do
  head -c $((mib * 1048576)) /dev/zero | tr '\0' 'a' | fold -w 64 > "$work/text.txt"
  for pattern in '\(.*\)\1x' '\(a*\)\1\1b' '\(b\)\1\|\([0-9]\)\2*x'; do
    printf 'len(patsubst(include(`text.txt'"'"'), `%s'"'"', `y'"'"')) regexp(include(`text.txt'"'"'), `%s'"'"')\n' \
      "$pattern" "$pattern" > "$work/in.qz"
    start=$(date +%s.%N)
    (cd "$work" && "$QZ" in.qz > out.txt)
    end=$(date +%s.%N)
    printf '%2d MiB  %6.3f s  %s  -> %s\n' "$mib" "$(echo "$end - $start" | bc)" "$pattern" "$(cat "$work/out.txt")"
  done
done
