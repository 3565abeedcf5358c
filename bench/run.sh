#!/usr/bin/env bash
# The benchmark suite: qz against what a user would otherwise reach for.
# Inputs come from fixed-seed generators and are cached; each command's
# output is checked before it is timed; every figure is a ratio of medians
# measured in this run, the commands compared running in alternating rounds
# (BENCH_RUNS of them, 7 by default). Needs hyperfine, /usr/bin/time, awk, sed, cpp and gpp
# (Debian packages hyperfine, time, gawk or mawk, sed, cpp, gpp).
# Usage: bench/run.sh [path/to/qz]   Results: build/bench/results.json
set -euo pipefail
cd "$(dirname "$0")/.."
QZ=$(realpath "${1:-build/release/qz}")
cache=${BENCH_CACHE:-build/bench-cache}
out=build/bench
mkdir -p "$cache" "$out"
runs=${BENCH_RUNS:-7}
results=$out/results.txt
: > "$results"

fail() { echo "output check failed: $*" >&2; exit 1; }

# measure NAME=COMMAND...: the commands of one comparison run in alternating
# rounds (one warm-up round first), so that a machine whose speed drifts
# slows them alike; each one's median wall time in seconds is recorded in
# the results and left in t[NAME]. Commands run without a shell, their
# output going to a file.
declare -A t
measure() {
  local pair name cmd round
  declare -A times=()
  for round in $(seq 0 "$runs"); do
    for pair in "$@"; do
      name=${pair%%=*} cmd=${pair#*=}
      hyperfine -N --output="$out/sink" --style none --runs 1 \
        --export-json "$out/$name.json" "$cmd" > /dev/null 2>&1
      [ "$round" -eq 0 ] && continue
      times[$name]+="$(awk '/"times"/ { getline; print $1 + 0; exit }' "$out/$name.json") "
    done
  done
  for pair in "$@"; do
    name=${pair%%=*}
    t[$name]=$(echo ${times[$name]} | tr ' ' '\n' | sort -g |
      awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "$name ${t[$name]}" >> "$results"
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
report() { printf '%-44s %s\n' "$1" "$2"; }

words='BEGIN { srand(SEED); n = split("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor", w, " ") }'

# ---------------------------------------------------------------- plain text
plain=$cache/plain-80M.txt
[ -f "$plain" ] || awk -v SEED=1 "$words"' { } END { while (b < 83886080) { line = "";
  for (i = 0; i < 12; i++) line = line w[int(rand() * n) + 1] " "; print line; b += length(line) + 1 } }' /dev/null > "$plain"
"$QZ" "$plain" | cmp -s - "$plain" || fail "qz plain"
awk_lookup='BEGIN { m["no_such_macro"] = 1 } { for (i = 1; i <= NF; i++) if ($i in m) $i = m[$i]; print }'
awk "$awk_lookup" "$plain" | cmp -s - "$plain" || fail "awk plain"
# cpp -P drops trailing blanks; otherwise its output is the text.
cpp -P "$plain" | cmp -s - <(sed 's/ *$//' "$plain") || fail "cpp plain"
gpp "$plain" | cmp -s - "$plain" || fail "gpp plain"
measure "plain_cat=cat $plain" "plain_qz=$QZ $plain" "plain_awk=awk '$awk_lookup' $plain" \
  "plain_cpp=cpp -P $plain" "plain_gpp=gpp $plain"
t_cat=${t[plain_cat]} t_qz=${t[plain_qz]} t_awk=${t[plain_awk]} t_cpp=${t[plain_cpp]} t_gpp=${t[plain_gpp]}
echo "== plain text, 80 MiB (every word looked up)"
report "qz / cat (target <= 5)" "$(ratio "$t_qz" "$t_cat")"
report "awk / qz (target >= 3)" "$(ratio "$t_awk" "$t_qz")"
report "cpp -P / qz (target >= 3)" "$(ratio "$t_cpp" "$t_qz")"
report "gpp / qz (target >= 3)" "$(ratio "$t_gpp" "$t_qz")"

# --------------------------------------------------------------- macro calls
calls=$cache/calls-5M
if [ ! -f "$calls.qz" ]; then
  body=$(awk 'BEGIN { for (i = 0; i < 500000; i++) print "f(alpha) f(beta) f(gamma) f(delta) f(eps) f(zeta) f(eta) f(theta) f(iota) f(kappa)" }')
  { echo "define(\`f', \`<\$1>')dnl"; echo "$body"; } > "$calls.qz"
  { echo '#define f(x) <x>'; echo "$body"; } > "$calls.c"
  echo "$body" > "$calls.txt"
  echo "$body" | sed -E 's/f\(([a-z]+)\)/<\1>/g' > "$calls.expected"
fi
"$QZ" "$calls.qz" | cmp -s - "$calls.expected" || fail "qz calls"
gpp "$calls.c" | cmp -s - "$calls.expected" || fail "gpp calls"
cpp -P "$calls.c" | cmp -s - "$calls.expected" || fail "cpp calls"
sed -E 's/f\(([a-z]+)\)/<\1>/g' "$calls.txt" | cmp -s - "$calls.expected" || fail "sed calls"
measure "calls_qz=$QZ $calls.qz" "calls_gpp=gpp $calls.c" "calls_cpp=cpp -P $calls.c" \
  "calls_sed=sed -E 's/f\\(([a-z]+)\\)/<\\1>/g' $calls.txt"
t_qz=${t[calls_qz]} t_gpp=${t[calls_gpp]} t_cpp=${t[calls_cpp]} t_sed=${t[calls_sed]}
echo "== 5 million calls of a one-argument macro"
report "gpp / qz (target >= 3)" "$(ratio "$t_gpp" "$t_qz")"
report "cpp -P / qz (target >= 3)" "$(ratio "$t_cpp" "$t_qz")"
report "sed -E / qz" "$(ratio "$t_sed" "$t_qz")"

# --------------------------------------------------------------------- eval
# eval_workload NAME GENERATOR: the generator (an awk program) prints one
# expression a line; they become eval calls in NAME.qz and #if blocks in
# NAME.c, qz's results are checked against cpp -P's, and both are timed
# (t[NAME_qz], t[NAME_cpp]).
eval_workload() {
  local name=$1 base=$cache/$1
  if [ ! -f "$base.qz" ]; then
    awk "$2" | awk '{ printf "eval(%s)\n", $0 > "/dev/stdout"; printf "#if %s\n1\n#else\n0\n#endif\n", $0 > "/dev/stderr" }' \
      > "$base.qz" 2> "$base.c"
  fi
  "$QZ" "$base.qz" > "$out/$name.qz.out"
  cpp -P "$base.c" | grep -v '^$' | cmp -s - "$out/$name.qz.out" || fail "$name: eval vs cpp"
  measure "${name}_qz=$QZ $base.qz" "${name}_cpp=cpp -P $base.c"
}

eval_workload eval-1M 'BEGIN { srand(3); for (i = 0; i < 1000000; i++) { a = int(rand() * 100); b = int(rand() * 100);
  op = (i % 3 == 0) ? "<" : (i % 3 == 1) ? "==" : ">="; printf "%d %s %d\n", a, op, b } }'
echo "== 1 million eval calls of small comparisons"
report "cpp -P (#if) / qz (target >= 3)" "$(ratio "${t[eval-1M_cpp]}" "${t[eval-1M_qz]}")"

# Longer expressions: products, differences, remainders and a comparison.
eval_workload eval-expr-1M 'BEGIN { srand(3); split("< > <= >= == !=", cmp, " ");
  for (i = 0; i < 1000000; i++)
    printf "%d*(%d-%d)+%d%%%d %s %d\n", int(rand() * 1000), int(rand() * 1000), int(rand() * 1000),
           int(rand() * 1000) + 1, int(rand() * 1000) + 1, cmp[int(rand() * 6) + 1], int(rand() * 100000) - 50000 }'
echo "== 1 million eval calls of expressions like 527*(837-919)+112%467 < -43103"
report "qz / cpp -P (#if) (target <= 0.25)" "$(ratio "${t[eval-expr-1M_qz]}" "${t[eval-expr-1M_cpp]}")"

# ----------------------------------------------------------------- patsubst
text=$cache/words-10M.txt
[ -f "$text" ] || awk -v SEED=7 "$words"' { } END { while (b < 10485760) { s = w[int(rand() * n) + 1];
  printf "%s ", s; b += length(s) + 1; if (rand() < 0.1) { print ""; b++ } } }' /dev/null > "$text"
printf 'patsubst(include(`%s'"'"'), `\\<\\(\\w\\)\\(\\w*\\)'"'"', `\\2\\1'"'"')' "$(realpath "$text")" > "$out/patsubst.qz"
"$QZ" "$out/patsubst.qz" | cmp -s - <(sed -E 's/\b(\w)(\w*)/\2\1/g' "$text") || fail "patsubst vs sed"
measure "patsubst_qz=$QZ $out/patsubst.qz" "patsubst_sed=sed -E 's/\\b(\\w)(\\w*)/\\2\\1/g' $text"
t_qz=${t[patsubst_qz]} t_sed=${t[patsubst_sed]}
echo "== patsubst over 10 MiB, first letter of every word to its end"
report "sed -E / qz (target >= 1)" "$(ratio "$t_sed" "$t_qz")"

# ------------------------------------------------------- diversion, spilled
big=$cache/text-200M.txt
[ -f "$big" ] || { for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$text" "$text"; done; } | head -c 209715200 > "$big"
# The text enters diversion 1 unscanned (undivert of a file), so that the
# diversion itself is measured: buffered, spilled, and brought back.
printf 'divert(1)undivert(`%s'"'"')divert(0)dnl\n' "$(realpath "$big")" > "$out/divert.qz"
mkdir -p "$out/tmp"
TMPDIR=$out/tmp "$QZ" "$out/divert.qz" | cmp -s - "$big" || fail "diversion"
measure "divert_qz=env TMPDIR=$out/tmp $QZ $out/divert.qz" "divert_cat=cat $big"
t_qz=${t[divert_qz]} t_cat=${t[divert_cat]}
echo "== 200 MB through a spilled diversion"
report "qz / cat (target <= 3)" "$(ratio "$t_qz" "$t_cat")"

# ------------------------------------------------------- frozen library
lib=$cache/lib-20000
if [ ! -f "$lib.qz" ]; then
  awk 'BEGIN { for (i = 0; i < 20000; i++) printf "define(`macro_%d'"'"', `ifelse(`$1'"'"', `'"'"', `empty %d'"'"', `[$1] and $2 for %d'"'"')'"'"')dnl\n", i, i, i }' > "$lib.qz"
  awk 'BEGIN { for (i = 0; i < 20000; i++) printf "#define macro_%d(a, b) [a] and b for %d\n", i, i }' > "$lib.h"
fi
"$QZ" -F "$out/lib.qzf" "$lib.qz"
echo 'macro_19999(x, y)' > "$out/use.qz"
[ "$("$QZ" "$lib.qz" "$out/use.qz")" = "$("$QZ" -R "$out/lib.qzf" "$out/use.qz")" ] || fail "frozen library"
measure "lib_source=$QZ $lib.qz $out/use.qz" "lib_frozen=$QZ -R $out/lib.qzf $out/use.qz" "lib_cpp=cpp -P $lib.h"
t_src=${t[lib_source]} t_frz=${t[lib_frozen]} t_cpp=${t[lib_cpp]}
echo "== a library of 20000 definitions"
report "source / frozen reload (target >= 5)" "$(ratio "$t_src" "$t_frz")"
report "cpp -P (same definitions) / frozen reload" "$(ratio "$t_cpp" "$t_frz")"

# ------------------------------------------- growth: forloop and foreach
cat > "$out/loops.qz" <<'EOF'
define(`forloop', `pushdef(`$1', `$2')_forloop($@)popdef(`$1')')dnl
define(`_forloop', `$4`'ifelse($1, `$3', `', `define(`$1', incr($1))$0($@)')')dnl
define(`foreach', `ifelse(`$#', `1', `', `$1`'$0(shift($@))')')dnl
EOF
peak_and_time() {  # prints "seconds kilobytes" for one run
  /usr/bin/time -f '%e %M' "$@" 2>&1 > /dev/null | tail -1
}
exponent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", log(a / b) / log(2) }'; }
echo "== forloop to n: time and peak memory"
for n in 100000 200000 400000; do
  echo "forloop(\`i', 1, $n, \`.')" > "$out/for-$n.qz"
  [ "$("$QZ" "$out/loops.qz" "$out/for-$n.qz" | wc -c)" -eq $((n + 1)) ] || fail "forloop $n"
done
# Growth is measured over more rounds: the runs are short, and a ratio of
# two of them is what counts.
runs=$((runs * 2)) measure "forloop_100000=$QZ $out/loops.qz $out/for-100000.qz" "forloop_200000=$QZ $out/loops.qz $out/for-200000.qz" \
  "forloop_400000=$QZ $out/loops.qz $out/for-400000.qz"
prev=""
for n in 100000 200000 400000; do
  mem=$(peak_and_time "$QZ" "$out/loops.qz" "$out/for-$n.qz" | awk '{ print $2 }')
  report "n=$n: median seconds, peak KiB" "${t[forloop_$n]} $mem"
  [ -n "$prev" ] && report "  growth exponent from n/2" "$(exponent "${t[forloop_$n]}" "$prev")"
  prev=${t[forloop_$n]}
done
echo "== foreach over \$@ with shift: time against the number of items"
# Walking n arguments costs time in proportion to n (bench/lists.sh has
# more of these idioms).
each_sizes="1000 2000 4000 8000 16000 32000"
each_commands=()
for n in $each_sizes; do
  awk -v n=$n 'BEGIN { printf "foreach(`x'"'"'"; for (i = 0; i < n; i++) printf ", i%d", i; print ")" }' > "$out/each-$n.qz"
  each_commands+=("foreach_$n=$QZ $out/loops.qz $out/each-$n.qz")
done
runs=$((runs * 2)) measure "${each_commands[@]}"
prev=""
for n in $each_sizes; do
  report "n=$n: median seconds" "${t[foreach_$n]}"
  [ -n "$prev" ] && report "  growth exponent from n/2" "$(exponent "${t[foreach_$n]}" "$prev")"
  prev=${t[foreach_$n]}
done

awk 'BEGIN { print "{" } { printf "%s  \"%s\": %s", (NR > 1 ? ",\n" : ""), $1, $2 } END { print "\n}" }' "$results" > "$out/results.json"
echo "medians in seconds: $out/results.json"
