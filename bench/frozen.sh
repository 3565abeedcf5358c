#!/usr/bin/env bash
# A library of 20000 definitions loaded from its source and reloaded from
# its frozen file; prints both times (median of 5 runs) and the ratio.
# Usage: bench/frozen.sh [path/to/qz]   (default: build/release/qz)
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=$(realpath "${1:-build/release/qz}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { for (i = 0; i < 20000; i++)
  printf "define(`macro_%d'"'"', `ifelse(`$1'"'"', `'"'"', `empty %d'"'"', `[$1] and $2 for %d'"'"')'"'"')dnl\n", i, i, i }' > "$work/lib.qz"
"$QZ" -F "$work/lib.f" "$work/lib.qz"
echo 'macro_19999(x, y)' > "$work/use.qz"

median() {  # command...: prints the median wall time of 5 runs
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
  done | sort -n | sed -n 3p
}
source_us=$(median "$QZ" -H 65521 "$work/lib.qz" "$work/use.qz")
frozen_us=$(median "$QZ" -H 65521 -R "$work/lib.f" "$work/use.qz")
printf 'from source: %8d us\nfrom frozen: %8d us\nratio:       %8.1f\n' \
  "$source_us" "$frozen_us" "$(echo "$source_us / $frozen_us" | bc -l)"
