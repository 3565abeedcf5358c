#!/bin/sh
# Runs every whole-processor fuzz input (corpus and past findings) through
# qz --safer under a system-call filter that kills it, by SIGSYS, if it
# starts a process or creates, writes, renames or removes a file: --safer
# must leave the input no such power. The filter is first shown to work:
# without --safer a shell command and mkstemp are killed.
# Usage: safer-corpus.sh FILTER QZ SOURCE_DIR
filter=$(realpath "$1") qz=$(realpath "$2") src=$(realpath "$3")
# A sanitizer build's leak check stops the process with a clone of its
# own at exit, which the filter would take for a started process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

printf 'syscmd(`true'"'"')' > command.qz
printf 'mkstemp(`tmpXXXXXX'"'"')' > tempfile.qz
for f in command.qz tempfile.qz; do
  "$filter" "$qz" "$f" > /dev/null 2>&1
  status=$?
  [ $status = 77 ] && { echo "no system-call filter here: skipped"; exit 77; }
  [ $status = 159 ] || { echo "the filter let $f through without --safer (status $status)"; exit 1; }
done

failed=0 count=0
for f in "$src"/fuzz/corpus/qz/* "$src"/fuzz/regressions/qz/*; do
  [ -f "$f" ] || continue
  count=$((count + 1))
  # A CPU-time limit ends inputs that expand forever (SIGXCPU).
  (ulimit -t 5; "$filter" "$qz" --safer "$f" < /dev/null > /dev/null 2>&1)
  status=$?
  if [ $status = 159 ]; then
    failed=$((failed + 1))
    echo "FAIL $f: a process was started or a file was written"
  fi
done
echo "$count inputs run with --safer, $failed started a process or wrote a file"
[ $failed = 0 ]
