#!/bin/sh
# Runs every whole-processor fuzz input (corpus and past findings) through
# qz --safer under a system-call filter that kills it if it starts a
# process or creates, writes, renames or removes a file, but for qz's own
# spill files: those may come and go in a directory of qz's directly
# inside a private TMPDIR, which must be empty again after every run.
# --safer must leave the input no other such power. The filter is first
# shown to work: without --safer a shell command and mkstemp are killed,
# and so is a spill when the filter is told another directory; then an
# input that spills, moves and removes spill files runs to its end.
# Usage: safer-corpus.sh FILTER QZ SOURCE_DIR
filter=$(realpath "$1") qz=$(realpath "$2") src=$(realpath "$3")
# A sanitizer build's leak check stops the process with a clone of its
# own at exit, which the filter would take for a started process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir tmp elsewhere
export TMPDIR="$work/tmp"

printf 'syscmd(`true'"'"')' > command.qz
printf 'mkstemp(`tmpXXXXXX'"'"')' > tempfile.qz
cp "$src/tests/fixtures/doubling.qz" defs.qz
# Three spilled diversions, two moved to empty ones, all read back.
printf '%s\n' 'include(`defs.qz'"'"')divert(1)d17' 'divert(2)d17' 'divert(3)d17' \
  'divert(4)undivert(1)divert(5)undivert(2)divert(0)undivert(5)' > spill.qz
for run in "command.qz" "tempfile.qz" "--safer spill.qz elsewhere"; do
  set -- $run
  "$filter" --spill-dir "$work/${3:-tmp}" "$qz" $1 $2 > /dev/null 2>&1
  status=$?
  [ $status = 77 ] && { echo "no system-call filter here: skipped"; exit 77; }
  [ $status = 159 ] || { echo "the filter let qz $1 $2 through (status $status)"; exit 1; }
done
bytes=$("$filter" --spill-dir "$TMPDIR" "$qz" --safer spill.qz | wc -c)
[ "$bytes" = 1966084 ] || { echo "qz --safer spill.qz under the filter wrote $bytes bytes, not 1966084"; exit 1; }
[ -z "$(ls -A "$TMPDIR")" ] || { echo "qz --safer spill.qz left $(ls -A "$TMPDIR") in TMPDIR"; exit 1; }

failed=0 count=0
for f in "$src"/fuzz/corpus/qz/* "$src"/fuzz/regressions/qz/*; do
  [ -f "$f" ] || continue
  count=$((count + 1))
  # A CPU-time limit ends inputs that expand forever (SIGXCPU).
  (ulimit -t 5; "$filter" --spill-dir "$TMPDIR" "$qz" --safer "$f" < /dev/null > /dev/null 2>&1)
  status=$?
  if [ $status = 159 ]; then
    failed=$((failed + 1))
    echo "FAIL $f: a process was started or a file was written"
  elif [ -n "$(ls -A "$TMPDIR")" ]; then
    failed=$((failed + 1))
    echo "FAIL $f: left $(ls -A "$TMPDIR") in TMPDIR"
  fi
  rm -rf "$TMPDIR"/*
done
echo "$count inputs and one that spills run with --safer, $failed started a process, wrote a file or left one"
[ $failed = 0 ]
