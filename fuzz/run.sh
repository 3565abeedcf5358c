#!/usr/bin/env bash
# Fuzzes qz for a given time: AFL++ on the whole processor (input text with
# a dictionary of builtin names and delimiters) and on the frozen-file
# reader, libFuzzer on the expression evaluator, the format engine and the
# regular-expression wrapper. Everything runs as nobody in a scratch
# directory, on the sandboxed build (no shell commands), with ASan+UBSan.
# Needs clang and afl++ (Debian packages clang, afl++).
# Usage: fuzz/run.sh SECONDS [WORKDIR]
# Findings are left in WORKDIR; copy crashing inputs into
# fuzz/regressions/<target>/ (they then replay in the normal test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
seconds=${1:?usage: fuzz/run.sh SECONDS [WORKDIR]}
work=${2:-/tmp/qz-fuzz}
mkdir -p "$work"
chmod 777 "$work"

# AFL++-instrumented sandboxed qz with sanitizers.
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$src" -B "$work/build-afl" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_SANITIZE=ON -DQZ_TESTS=OFF > /dev/null
cmake --build "$work/build-afl" --target qz_sandboxed > /dev/null
# libFuzzer targets.
CC=clang CXX=clang++ cmake -S "$src" -B "$work/build-libfuzzer" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_SANITIZE=ON -DQZ_FUZZ=ON > /dev/null
cmake --build "$work/build-libfuzzer" --target eval_fuzz format_fuzz regex_fuzz > /dev/null

mkdir -p "$work/bin"
cp "$work/build-afl/qz_sandboxed" "$work/build-libfuzzer/fuzz/"{eval,format,regex}_fuzz "$work/bin/"
for t in qz frozen eval format regex; do
  mkdir -p "$work/in-$t" "$work/out-$t" "$work/run-$t"
  cp "$src/fuzz/corpus/$t/"* "$work/in-$t/"
done
cp "$src/fuzz/qz.dict" "$work/"
chmod -R a+rwX "$work"

as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1

pids=()
# The whole processor: one main and three secondary instances.
for i in 0 1 2 3; do
  role=-S; [ $i -eq 0 ] && role=-M
  (cd "$work/run-qz" && TMPDIR="$work/run-qz" as_nobody timeout "$seconds" afl-fuzz $role qz$i \
     -i "$work/in-qz" -o "$work/out-qz" -x "$work/qz.dict" -t 2000 -m none \
     -- "$work/bin/qz_sandboxed" @@ > "$work/afl-qz$i.log" 2>&1) &
  pids+=($!)
done
for i in 0 1; do
  role=-S; [ $i -eq 0 ] && role=-M
  (cd "$work/run-frozen" && TMPDIR="$work/run-frozen" as_nobody timeout "$seconds" afl-fuzz $role frozen$i \
     -i "$work/in-frozen" -o "$work/out-frozen" -t 2000 -m none \
     -- "$work/bin/qz_sandboxed" -R @@ > "$work/afl-frozen$i.log" 2>&1) &
  pids+=($!)
done
# Parentheses nest as deep as the stack allows (qz turns an overflow into a
# message); the evaluator's inputs are kept short enough to fuzz the parser
# rather than the stack of the harness.
declare -A max_len=([eval]=1024 [format]=4096 [regex]=4096)
for t in eval format regex; do
  (cd "$work/run-$t" && as_nobody "$work/bin/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
     -max_len="${max_len[$t]}" \
     -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/out-$t/" \
     "$work/out-$t" "$work/in-$t" > "$work/libfuzzer-$t.log" 2>&1) &
  pids+=($!)
done
wait "${pids[@]}" || true

echo "== AFL++ (whole processor, frozen reader)"
for d in "$work"/out-qz/qz* "$work"/out-frozen/frozen*; do
  [ -f "$d/fuzzer_stats" ] || continue
  printf '%-10s %s\n' "$(basename "$d")" "$(grep -E '^(execs_done|corpus_count|saved_crashes|saved_hangs|bitmap_cvg)' "$d/fuzzer_stats" | awk '{printf "%s=%s ", $1, $3}')"
done
echo "== libFuzzer"
for t in eval format regex; do
  printf '%-7s %s\n' "$t" "$(grep -E 'stat::number_of_executed_units|cov:' "$work/libfuzzer-$t.log" | tail -2 | tr '\n' ' ')"
  ls "$work/out-$t"/crash-* "$work/out-$t"/timeout-* 2>/dev/null || true
done
