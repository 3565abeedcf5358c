#!/usr/bin/env bash
# Diverts 1 GiB of text and brings it back: reports the time, the peak
# resident memory (which stays near the 512 KiB diversion budget) and that
# nothing is left in TMPDIR.
# Usage: bench/diversions.sh [path/to/qz]   (default: build/release/qz)
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=$(realpath "${1:-build/release/qz}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
# 2^20 copies of a 1 KiB line through doubling definitions: 1 GiB.
{
  printf 'define(`l0'"'"', `%s\n'"'"')dnl\n' "$(head -c 1023 /dev/zero | tr '\0' x)"
  for i in $(seq 1 20); do printf 'define(`l%d'"'"', `l%d`'"'"'l%d'"'"')dnl\n' "$i" $((i - 1)) $((i - 1)); done
  echo 'divert(1)l20`'"'"'divert(2)small'
  echo 'divert(0)dnl'
} > "$work/in.qz"
/usr/bin/time -v env TMPDIR="$work/tmp" "$QZ" "$work/in.qz" 2> "$work/time" | wc -c
grep -E "Elapsed|Maximum resident" "$work/time"
echo "left in TMPDIR: $(ls -A "$work/tmp" | wc -l) entries"

# One byte to each of n diversions: past the budget every new diversion
# spills the largest one, which is found without walking the table. Each
# spill is a file of its own, so the file system's cost for n small files
# (bench/spill_files.c) is measured beside it: the ratio of the two is
# what qz adds.
echo "== one byte to each of n diversions"
cc -O2 -o "$work/spill_files" bench/spill_files.c
exponent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", log(a / b) / log(10) }'; }
prev="" prev_fs=""
for n in 10000 100000 1000000; do
  awk -v n=$n 'BEGIN { for (i = 1; i <= n; i++) printf "divert(%d)x ", i; print "divert(0)" }' > "$work/many.qz"
  start=$(date +%s%N)
  env TMPDIR="$work/tmp" "$QZ" "$work/many.qz" | wc -c
  t=$(( ($(date +%s%N) - start) / 1000000 ))
  fs=$(env TMPDIR="$work/tmp" "$work/spill_files" $n | awk '{ printf "%d", $1 * 1000 }')
  line="n=$n: qz $t ms, the same number of files alone $fs ms, ratio $(awk -v a="$t" -v b="$fs" 'BEGIN { printf "%.2f", a / b }')"
  [ -n "$prev" ] && line="$line; growth exponents from n/10: qz $(exponent "$t" "$prev"), files $(exponent "$fs" "$prev_fs")"
  echo "$line"
  [ -z "$prev" ] && first=$t first_fs=$fs
  prev=$t prev_fs=$fs
done
echo "growth exponents from n=10000 to n=1000000: qz $(awk -v a="$prev" -v b="$first" 'BEGIN { printf "%.2f", log(a / b) / log(100) }'), files $(awk -v a="$prev_fs" -v b="$first_fs" 'BEGIN { printf "%.2f", log(a / b) / log(100) }')"
echo "left in TMPDIR: $(ls -A "$work/tmp" | wc -l) entries"
