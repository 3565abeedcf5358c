#!/usr/bin/env bash
# Differential check for changes to the core: runs two qz binaries over
# every input the project holds and compares standard output, standard
# error and exit status byte for byte. Prints every difference and the
# number of inputs compared; exits 1 when any differ.
#
# Usage: tests/differential.sh OLD_QZ NEW_QZ [CASE_RUNNER]
#
# The inputs: every case of tests/cases/*.t and every example of the
# manual (run by the case runner, each in a fresh directory), the
# examples, the whole-processor and frozen-file fuzz inputs (corpora and
# past findings), and the list-walking benchmark inputs at small sizes.
# The fuzz inputs run shell commands at random, so they go through the
# sandboxed build next to each binary (qz_sandboxed) when there is one,
# and as nobody in a scratch directory when run as root. An input that
# runs into the time limit with both binaries, or runs out of stack with
# both (with no nesting limit), is counted, not compared: how far an
# endless rescan or runaway nesting gets depends on the machine and on how
# much stack each level of nesting takes. A case whose expected output
# leaves text free ("{{*}}": times, say) and that both binaries pass may
# differ there: it is counted apart.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1") new=$(realpath "$2")
runner=${3:-$src/build/release/tests/qz_case_runner}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

compared=0 differed=0 timed_out=0 overflowed=0 free=0

# Each binary as "qz" in a directory of its own (and the sandboxed one in
# another), run through PATH so that diagnostics name the program alike.
for side in old new; do
  mkdir -p "$work/$side/bin" "$work/$side/fuzz"
  cp "${!side}" "$work/$side/bin/qz"
  sandboxed=$(dirname "${!side}")/qz_sandboxed
  if [ -x "$sandboxed" ]; then cp "$sandboxed" "$work/$side/fuzz/qz"; else cp "${!side}" "$work/$side/fuzz/qz"; fi
  chmod 755 "$work/$side" "$work/$side/bin" "$work/$side/fuzz" "$work/$side/bin/qz" "$work/$side/fuzz/qz"
done

report_difference() {  # label, old prefix, new prefix
  local label=$1 a=$2 b=$3 what
  for what in status out err; do
    if ! cmp -s "$a.$what" "$b.$what"; then
      echo "DIFFERENT $label: $what"
      diff <(head -c 2000 "$a.$what" | od -c | head -20) <(head -c 2000 "$b.$what" | od -c | head -20) | head -20
    fi
  done
}

compare_pair() {  # label, old prefix, new prefix
  compared=$((compared + 1))
  if grep -q '^timed out$' "$2.status" 2> /dev/null && grep -q '^timed out$' "$3.status" 2> /dev/null; then
    timed_out=$((timed_out + 1))
    return
  fi
  if cmp -s "$2.status" "$3.status" && [ "$(tail -n 1 "$2.err" | sed 's/.*: //')" = "stack overflow" ] &&
    [ "$(tail -n 1 "$3.err" | sed 's/.*: //')" = "stack overflow" ]; then
    overflowed=$((overflowed + 1))
    return
  fi
  if ! cmp -s "$2.status" "$3.status" || ! cmp -s "$2.out" "$3.out" || ! cmp -s "$2.err" "$3.err"; then
    # Both printed what their case expects, which leaves that text free.
    if [ -f "$2.free" ] && [ -f "$3.free" ]; then
      free=$((free + 1))
      return
    fi
    differed=$((differed + 1))
    report_difference "$@"
  fi
}

# ---- cases and the manual's examples, recorded by the case runner
record() {  # side, name, then how to run the runner
  local side=$1 name=$2
  shift 2
  "$@" --record "$work/$side/rec/$name" > /dev/null
}
for side in old new; do
  for t in "$src"/tests/cases/*.t "$src"/tests/cases-unsanitized/*.t "$src"/tests/cases-native/*.t; do
    dir=$(basename "$(dirname "$t")")
    name=$(basename "$t" .t)
    [ "$dir" = cases ] || name="$dir-$name"
    record "$side" "$name" "$runner" --qz "$work/$side/bin/qz" --source "$src" "$t"
  done
  record "$side" manual sh "$src/tests/manual.sh" "$runner" "$work/$side/bin/qz" "$src" "$src/docs/manual.md"
done
for f in $(cd "$work/old/rec" && find . -name '*.status' | sort); do
  base=${f%.status}
  compare_pair "${base#./}" "$work/old/rec/$base" "$work/new/rec/$base"
done

# ---- single inputs run directly
run_as=""
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
# A time limit where the system has timeout(1); elsewhere none.
time_limit=""
command -v timeout > /dev/null && time_limit="timeout 10"
run_input() {  # side, bin or fuzz, directory to run in, output prefix, qz arguments...
  local side=$1 bin=$2 dir=$3 out=$4
  shift 4
  rm -rf "$work/run" && mkdir "$work/run" && cp -r "$dir/." "$work/run/" && chmod -R a+rwX "$work/run"
  (cd "$work/run" && PATH="$work/$side/$bin:$PATH" TMPDIR="$work/run" LC_ALL=C $time_limit $run_as qz "$@" \
    < /dev/null > "$out.out" 2> "$out.err")
  local status=$?
  if [ $status -eq 124 ]; then echo "timed out" > "$out.status"; else echo $status > "$out.status"; fi
  # Names made by mkstemp and maketemp end in six random characters: for
  # each file the run created, they read as "<random>" in what it printed.
  local name
  (cd "$work/run" && find . -type f | sed 's|^\./||') | while IFS= read -r name; do
    [ -e "$dir/$name" ] && continue
    [ ${#name} -ge 6 ] || continue
    name=${name: -6}
    local pattern f
    pattern="s|$(printf '%s' "$name" | LC_ALL=C sed 's/[][\\.*^$|/]/\\&/g')|<random>|g"
    for f in "$out.out" "$out.err"; do
      LC_ALL=C sed "$pattern" "$f" > "$f.tmp" && mv "$f.tmp" "$f"
    done
  done
}
compare_input() {  # label, binary name, directory, qz arguments...
  local label=$1 bin=$2 dir=$3
  shift 3
  run_input old "$bin" "$dir" "$work/a" "$@"
  run_input new "$bin" "$dir" "$work/b" "$@"
  compare_pair "$label" "$work/a" "$work/b"
}

for f in "$src"/examples/*.qz "$src"/examples/*/*.qz; do
  compare_input "${f#$src/}" bin "$(dirname "$f")" "$(basename "$f")"
done

for kind in qz frozen; do
  reload=""
  [ $kind = frozen ] && reload=-R
  for f in "$src"/fuzz/corpus/$kind/* "$src"/fuzz/regressions/$kind/*; do
    [ -f "$f" ] || continue
    mkdir -p "$work/in" && rm -f "$work/in/"* && cp "$f" "$work/in/input"
    compare_input "${f#$src/}" fuzz "$work/in" $reload input
  done
done

mkdir -p "$work/lists"
bash "$src/bench/lists.sh" inputs "$work/lists" 1 2 3 10 100 1000
for lib in "$src"/bench/lists/*.qz; do
  for items in "$work"/lists/*.qz; do
    compare_input "${lib#$src/} $(basename "$items")" bin "$work/lists" "$lib" "$(basename "$items")"
  done
done

echo "$compared inputs compared, $differed differed, $timed_out timed out with both, $overflowed ran out of stack with both, $free differed only in text their case leaves free"
[ $differed -eq 0 ]
