#!/usr/bin/env bash
# The regular-expression engine: searches that a backtracking matcher takes
# exponential or high-polynomial time over, with their growth exponent;
# patsubst against sed -E; back-references after a first match; and the
# cost of compiling a long pattern.
# Usage: bench/regex.sh [path/to/qz]   (default: build/release/qz)
# REGEX_BENCH_MAX=100K|1M|10M caps the subject sizes of the first part
# (default 10M); REGEX_BENCH_TIMEOUT is the limit of one run in seconds
# (default 60), past which the run is reported as "timeout".
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=$(realpath "${1:-build/release/qz}")
max=${REGEX_BENCH_MAX:-10M}
limit=${REGEX_BENCH_TIMEOUT:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lq='`' rq="'"

# timed OUT CMD...: runs CMD in the work directory, its output to OUT, and
# prints its wall time in seconds, or "timeout" past the limit.
timed() {
  local out=$1 start end rc=0
  shift
  start=$(date +%s.%N)
  (cd "$work" && timeout "$limit" "$@" > "$out") || rc=$?
  end=$(date +%s.%N)
  if [ "$rc" -eq 124 ]; then echo timeout; return; fi
  [ "$rc" -eq 0 ] || echo "warning: exit status $rc: $*" >&2
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
# median V...: the median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# timed_qz OUT IN: qz on IN, once; a run under a second is repeated and
# the median of three is printed.
timed_qz() {
  local a b c
  a=$(timed "$1" "$QZ" "$2")
  if [ "$a" != timeout ] && awk -v t="$a" 'BEGIN { exit !(t < 1) }'; then
    b=$(timed "$1" "$QZ" "$2") c=$(timed "$1" "$QZ" "$2")
    median "$a" "$b" "$c"
  else
    echo "$a"
  fi
}
is_time() { [ "$1" != timeout ]; }

# ------------------------------------------- searches that cannot match
case $max in
  100K) sizes="100000" ;;
  1M) sizes="100000 1000000" ;;
  10M) sizes="100000 1000000 10000000" ;;
  *) echo "REGEX_BENCH_MAX must be 100K, 1M or 10M" >&2; exit 2 ;;
esac
echo "== regexp over one line of a's, no match (goal: < 0.1 s at 1 MB, exponent <= 1.1)"
for pattern in '\(a\|aa\)*b' '\(.*\)\(.*\)\(.*\)\(.*\)\(.*\)x'; do
  printf 'regexp(include(%stext.txt%s), %s%s%s)' "$lq" "$rq" "$lq" "$pattern" "$rq" > "$work/in.qz"
  first="" last="" first_n="" last_n="" t=""
  for n in $sizes; do
    # Past a timeout the larger subjects are not tried.
    if [ "$t" = timeout ]; then printf '%-36s %9d bytes  not run\n' "$pattern" "$n"; continue; fi
    head -c "$n" /dev/zero | tr '\0' a > "$work/text.txt"
    t=$(timed_qz out.txt in.qz)
    note=""
    if is_time "$t"; then
      [ "$(cat "$work/out.txt")" = -1 ] || note="  (wrong result: $(head -c 40 "$work/out.txt"))"
      [ -z "$first" ] && first=$t first_n=$n
      last=$t last_n=$n
    fi
    is_time "$t" && t="$t s"
    printf '%-36s %9d bytes  %11s%s\n' "$pattern" "$n" "$t" "$note"
    t=${t% s}
  done
  if [ -n "$first" ] && [ "$last_n" != "$first_n" ]; then
    printf '%-36s growth exponent %d to %d bytes: %s\n' "$pattern" "$first_n" "$last_n" \
      "$(awk -v a="$last" -v b="$first" -v m="$last_n" -v n="$first_n" 'BEGIN { printf "%.2f", log(a / b) / log(m / n) }')"
  fi
done

# ---------------------------------------------------- patsubst vs sed -E
# The text and the qz input of bench/run.sh's patsubst comparison.
words='BEGIN { srand(SEED); n = split("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor", w, " ") }'
awk -v SEED=7 "$words"' { } END { while (b < 10485760) { s = w[int(rand() * n) + 1];
  printf "%s ", s; b += length(s) + 1; if (rand() < 0.1) { print ""; b++ } } }' /dev/null > "$work/words.txt"
printf 'patsubst(include(`%s'"'"'), `\\<\\(\\w\\)\\(\\w*\\)'"'"', `\\2\\1'"'"')' "$work/words.txt" > "$work/patsubst.qz"
sed_script='s/\b(\w)(\w*)/\2\1/g'
sed -E "$sed_script" "$work/words.txt" > "$work/expected.txt"
echo "== patsubst over 10 MiB of words, first letter of every word to its end (goal: qz / sed -E <= 0.5)"
qz_times=() sed_times=()
for _ in 1 2 3 4 5; do
  qz_times+=("$(timed qz.out "$QZ" patsubst.qz)")
  sed_times+=("$(timed sed.out sed -E "$sed_script" words.txt)")
done
cmp -s "$work/qz.out" "$work/expected.txt" || echo "qz output differs from sed -E output"
if [[ " ${qz_times[*]} ${sed_times[*]} " == *" timeout "* ]]; then
  echo "qz: ${qz_times[*]}; sed -E: ${sed_times[*]}"
else
  t_qz=$(median "${qz_times[@]}") t_sed=$(median "${sed_times[@]}")
  printf 'qz %.3f s, sed -E %.3f s (medians of 5), qz / sed -E %s\n' "$t_qz" "$t_sed" \
    "$(awk -v a="$t_qz" -v b="$t_sed" 'BEGIN { printf "%.2f", a / b }')"
fi

# ------------------------------------- back-references after a first match
# aax matches at once; the rest, ab repeated, holds no x but the text as a
# whole does, so every later starting position is searched.
echo "== patsubst(aax(ab)^N, \\(.*\\)\\1x, y)"
prev="" t=""
for n in 250 500 1000 2000; do
  if [ "$t" = timeout ]; then printf 'N=%-5d not run\n' "$n"; continue; fi
  awk -v n="$n" 'BEGIN { printf "aax"; for (i = 0; i < n; i++) printf "ab" }' > "$work/text.txt"
  printf 'patsubst(include(%stext.txt%s), %s\\(.*\\)\\1x%s, %sy%s)' "$lq" "$rq" "$lq" "$rq" "$lq" "$rq" > "$work/in.qz"
  t=$(timed_qz out.txt in.qz)
  if is_time "$t"; then line=$(printf 'N=%-5d %9s s' "$n" "$t"); else line=$(printf 'N=%-5d %11s' "$n" "$t"); fi
  if is_time "$t"; then
    [ "$(cat "$work/out.txt")" = "y$(tail -c +4 "$work/text.txt")" ] || line="$line  (wrong result)"
    [ -n "$prev" ] && line="$line  x$(awk -v a="$t" -v b="$prev" 'BEGIN { printf "%.1f", a / b }') from N/2"
    prev=$t
  fi
  echo "$line"
done

# --------------------------------- registers of a match with back-references
# Every split of the a's among the loops matches; the rules for the
# registers follow a state once, and each kind of search takes at most a
# few million steps, so the time levels off.
echo "== regexp(a^N, \\b\\(\\(.*+\\(.??\\|\\)+\\)+\\|\\)\\1, \\1)"
for n in 14 100 1000 10000; do
  head -c "$n" /dev/zero | tr '\0' a > "$work/text.txt"
  printf 'regexp(include(%stext.txt%s), %s\\b\\(\\(.*+\\(.??\\|\\)+\\)+\\|\\)\\1%s, %s\\1%s)' \
    "$lq" "$rq" "$lq" "$rq" "$lq" "$rq" > "$work/in.qz"
  t=$(timed_qz out.txt in.qz)
  line=$(printf 'N=%-6d %11s' "$n" "$t")
  is_time "$t" && [ "$(wc -c < "$work/out.txt")" -ne $((n / 2)) ] && line="$line  (wrong result)"
  echo "$line"
done

# ------------------------------------- the longest end of a back-reference
# A group repeated and referred back to, over a's that a b ends: the first
# search stops at the longest end the widened pattern allows, at the b,
# rather than try every split of the a's among the iterations.
echo "== regexp(a^N b, \\(a*\\)*\\1*) (goal: linear)"
for n in 1000 10000 100000; do
  { head -c "$n" /dev/zero | tr '\0' a; printf b; } > "$work/text.txt"
  printf 'regexp(include(%stext.txt%s), %s\\(a*\\)*\\1*%s, %s\\1%s)' \
    "$lq" "$rq" "$lq" "$rq" "$lq" "$rq" > "$work/in.qz"
  t=$(timed_qz out.txt in.qz)
  line=$(printf 'N=%-6d %11s' "$n" "$t")
  is_time "$t" && [ "$(wc -c < "$work/out.txt")" -ne "$n" ] && line="$line  (wrong result)"
  echo "$line"
done

# ------------------------------------------------ compiling a long pattern
# 1000 regexp calls, each with a pattern of its own (a number leads it) of
# 1000 bytes: groups, alternatives, brackets and intervals. The baseline is
# the same calls with the 5-byte patterns alone; the difference over 1000
# is the cost of compiling (and trying) the longer pattern once.
awk 'BEGIN { split("\\(ab\\|[c-e]\\)* [^xyz]\\{1,3\\} \\| k\\(l\\|mn\\)", piece, " ");
  for (i = 0; i < 1000; i++) {
    p = sprintf("p%04d", i); k = 0
    while (length(p) + length(piece[k % 4 + 1]) <= 1000) p = p piece[k++ % 4 + 1]
    while (length(p) < 1000) p = p "o"
    printf "regexp(`qqqqqqqq'"'"', `%s'"'"')\n", p > "/dev/stdout"
    printf "regexp(`qqqqqqqq'"'"', `p%04d'"'"')\n", i > "/dev/stderr" } }' \
  > "$work/long.qz" 2> "$work/short.qz"
long_times=() short_times=()
for _ in 1 2 3 4 5; do
  long_times+=("$(timed long.out "$QZ" long.qz)")
  short_times+=("$(timed short.out "$QZ" short.qz)")
done
echo "== 1000 regexp calls with distinct 1000-byte patterns"
if [[ " ${long_times[*]} ${short_times[*]} " == *" timeout "* ]]; then
  echo "1000-byte: ${long_times[*]}; 5-byte: ${short_times[*]}"
else
  t_long=$(median "${long_times[@]}") t_short=$(median "${short_times[@]}")
  printf 'total %.3f s, with 5-byte patterns %.3f s (medians of 5): %.1f us per 1000-byte pattern\n' \
    "$t_long" "$t_short" "$(awk -v a="$t_long" -v b="$t_short" 'BEGIN { print (a - b) * 1000 }')"
fi
