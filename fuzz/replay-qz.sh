#!/bin/sh
# Replays whole-processor fuzz inputs through the sandboxed qz (it runs no
# shell commands): every input must end within the time limit without a
# crash report (the fault handler's message or a sanitizer's). Inputs
# and the binary are copied into a scratch directory and, when run as
# root, executed as nobody, so that what an input writes stays there.
# Usage: replay-qz.sh QZ MODE DIR...   (MODE: "input" or "frozen")
qz=$1 mode=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work"
cp "$qz" "$work/qz"
chmod 755 "$work/qz"
run_as=""
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
# A time limit where the system has timeout(1); elsewhere CTest's own.
time_limit=""
command -v timeout > /dev/null && time_limit="timeout 20"
failed=0 count=0
for dir in "$@"; do
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    count=$((count + 1))
    rm -rf "$work/run" && mkdir "$work/run" && chmod 777 "$work/run"
    cp "$f" "$work/run/input" && chmod 644 "$work/run/input"
    reload=""
    [ "$mode" = frozen ] && reload=-R
    (cd "$work/run" && TMPDIR="$work/run" $time_limit $run_as "$work/qz" $reload input < /dev/null > /dev/null 2> "$work/err")
    status=$?
    # qzexit makes any exit status legitimate; a crash shows in what the
    # fault handler or a sanitizer prints, a hang in the timeout.
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
      failed=$((failed + 1)); echo "FAIL $f: timed out"
    elif grep -q -e "internal error detected" -e "runtime error" -e "Sanitizer" "$work/err"; then
      failed=$((failed + 1)); echo "FAIL $f: status $status"; sed -n 1,20p "$work/err"
    fi
  done
done
echo "$((count - failed)) passed, $failed failed"
[ $failed -eq 0 ]
