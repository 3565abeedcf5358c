#!/usr/bin/env bash
# Throughput of the expansion core: a 100 MB text without macros, and a
# text with millions of calls of a one-argument user macro.
# Usage: bench/core.sh [path/to/qz]   (default: build/release/qz)
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=${1:-build/release/qz}
CACHE=${BENCH_CACHE:-build/bench-cache}
mkdir -p "$CACHE"

# Inputs are generated once, deterministically.
plain=$CACHE/plain-100M.txt
if [ ! -f "$plain" ]; then
  awk 'BEGIN { srand(1); w = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do";
               n = split(w, words, " ");
               while (bytes < 100000000) { line = "";
                 for (i = 0; i < 12; i++) line = line words[int(rand() * n) + 1] " ";
                 print line; bytes += length(line) + 1 } }' > "$plain"
fi
calls=$CACHE/calls-5M-core.qz
if [ ! -f "$calls" ]; then
  { echo "define(\`f', \`<\$1>')dnl"
    awk 'BEGIN { for (i = 0; i < 500000; i++) print "f(alpha) f(beta) f(gamma) f(delta) f(eps) f(zeta) f(eta) f(theta) f(iota) f(kappa)" }'
  } > "$calls"
fi

measure() {  # label, command...
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  printf '%-28s %8.2f s\n' "$label" "$(echo "$end - $start" | bc)"
}

measure "cat, 100 MB plain text" cat "$plain"
measure "qz, 100 MB plain text" "$QZ" "$plain"
measure "qz, 5 million macro calls" "$QZ" "$calls"
