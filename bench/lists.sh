#!/usr/bin/env bash
# Walking long argument lists by recursion: time against the number of
# items for the idioms of bench/lists/*.qz (foreach over shift(shift(
# shift($@))), $@ forwarded through three helper levels, join and reverse
# built from shift), with the growth exponent from each size to the next
# and from 4000 to 32000 items.
#
# Usage: bench/lists.sh [QZ [BASELINE_QZ]]   time QZ (default build/release/qz),
#                                            and BASELINE_QZ up to 8000 items
#        bench/lists.sh inputs DIR N...      write DIR/items-N.qz only
set -euo pipefail
cd "$(dirname "$0")/.."

# run(item0, item1, ...) with n items; every library defines run.
write_items() {  # file, n
  awk -v n="$2" 'BEGIN { printf "run(item0"; for (i = 1; i < n; i++) printf ", item%d", i; print ")dnl" }' > "$1"
}

if [ "${1:-}" = inputs ]; then
  dir=$2
  shift 2
  for n in "$@"; do write_items "$dir/items-$n.qz" "$n"; done
  exit 0
fi

QZ=${1:-build/release/qz}
BASELINE=${2:-}
CACHE=${BENCH_CACHE:-build/bench-cache}
mkdir -p "$CACHE"
sizes="1000 2000 4000 8000 16000 32000"
for n in $sizes; do [ -f "$CACHE/items-$n.qz" ] || write_items "$CACHE/items-$n.qz" "$n"; done

# The fastest of five runs, in seconds.
best_of_five() {
  local best="" i start end t
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v t="$best" 'BEGIN { printf "%.4f", t / 1e9 }'
}
exponent() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { printf "%.2f", log(a / b) / log(r) }'; }

for lib in bench/lists/*.qz; do
  echo "== $(basename "$lib" .qz)"
  prev="" t4=""
  for n in $sizes; do
    t=$(best_of_five "$QZ" "$lib" "$CACHE/items-$n.qz")
    line=$(printf 'n=%-6s %8s s' "$n" "$t")
    [ -n "$prev" ] && line="$line   exponent from n/2: $(exponent "$t" "$prev" 2)"
    [ "$n" = 4000 ] && t4=$t
    [ "$n" = 32000 ] && line="$line   from 4000: $(exponent "$t" "$t4" 8)"
    if [ -n "$BASELINE" ] && [ "$n" -le 8000 ]; then
      line="$line   baseline: $(best_of_five "$BASELINE" "$lib" "$CACHE/items-$n.qz") s"
    fi
    echo "$line"
    prev=$t
  done
done
