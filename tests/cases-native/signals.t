Cases that need the program to run on the machine itself: under an
emulator for another processor they are reported skipped.

=== @common
--- defs.qz < ../fixtures/doubling.qz

=== real-time signals end the process cleanly too, and hang up a running command
requires: env --default-signal true
--- <sh>
exec 2>/dev/null
ulimit -c 0
cat > cmd.qz <<'END'
include(`defs.qz')divert(1)d17
divert(0)syscmd(`trap "echo got HUP > hup.log; exit 0" HUP; : > started; while :; do sleep 0.05; done')
END
# The first real-time signals are reserved by some C libraries; RTMIN+1
# is free everywhere.
for sig in RTMIN+1 RTMAX; do
  rm -f started hup.log
  env --default-signal qz cmd.qz > out &
  pid=$!
  i=0; until [ -f started ] || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
  kill -s $sig $pid
  wait $pid
  status=$?
  i=0; until [ -f hup.log ] || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
  # the signal that ended qz, whether the command was hung up, entries left in TMPDIR
  printf '%s:%s:%s:%s ' "$sig" "$(kill -l $((status - 128)))" "$(cat hup.log)" "$(ls -A "$TMPDIR" | wc -l)"
done
echo
--- <stdout>
RTMIN+1:RTMIN+1:got HUP:0 RTMAX:RTMAX:got HUP:0 

