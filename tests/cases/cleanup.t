Temporary files never outlive the process: spill files are removed at a
normal end, by qzexit, by fatal errors, and by fatal signals (the process
still dies from the signal).

=== @common
--- defs.qz < ../fixtures/doubling.qz
--- big.qz
include(`defs.qz')divert(1)d17
divert(0)dnl

=== SIGTERM, SIGINT, SIGHUP and SIGPIPE while spill files exist
requires: env --default-signal true
--- <sh>
mkfifo fifo
exec 2>/dev/null
for sig in TERM INT HUP PIPE; do
  env --default-signal qz big.qz - < fifo > out &
  pid=$!
  exec 3> fifo
  i=0
  until ls "$TMPDIR"/qz-*/qz-1 >/dev/null 2>&1 || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
  ls "$TMPDIR"/qz-*/
  kill -$sig $pid
  wait $pid
  echo "$sig: status $?, left: $(ls -A "$TMPDIR")"
  exec 3>&-
done
--- <stdout>
qz-1
TERM: status 143, left: 
qz-1
INT: status 130, left: 
qz-1
HUP: status 129, left: 
qz-1
PIPE: status 141, left: 
--- <stdin>

=== every other signal that ends the process cleans up, and hangs up a running command
requires: env --default-signal true
--- <sh>
exec 2>/dev/null
ulimit -c 0
cat > cmd.qz <<'END'
include(`defs.qz')divert(1)d17
divert(0)syscmd(`trap "echo got HUP > hup.log; exit 0" HUP; : > started; while :; do sleep 0.05; done')
END
for sig in QUIT ALRM USR1 USR2 VTALRM PROF IO PWR SYS TRAP; do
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
QUIT:QUIT:got HUP:0 ALRM:ALRM:got HUP:0 USR1:USR1:got HUP:0 USR2:USR2:got HUP:0 VTALRM:VTALRM:got HUP:0 PROF:PROF:got HUP:0 IO:IO:got HUP:0 PWR:PWR:got HUP:0 SYS:SYS:got HUP:0 TRAP:TRAP:got HUP:0 

=== a signal ignored at start stays ignored
--- <sh>
mkfifo fifo
(trap '' INT; exec qz big.qz - < fifo > out) &
pid=$!
exec 3> fifo
i=0
until ls "$TMPDIR"/qz-*/qz-1 >/dev/null 2>&1 || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
kill -INT $pid
sleep 0.2
exec 3>&-
wait $pid
echo "status $?"
wc -c < out
--- <stdout>
status 0
655361

=== qzexit after a spill leaves nothing behind
args: in.txt
status: 4
--- in.txt
include(`big.qz')qzexit(4)

=== a fatal error after a spill leaves nothing behind
args: in.txt
status: 1
--- in.txt
include(`big.qz')`unterminated
--- <stderr>
qz:in.txt:1: ERROR: end of file in string

=== the spill directory is made under TMPDIR, named qz- and six characters
--- <sh>
mkdir elsewhere
mkfifo fifo
TMPDIR="$PWD/elsewhere" qz big.qz - < fifo > out &
pid=$!
exec 3> fifo
i=0
until ls elsewhere/qz-*/qz-1 >/dev/null 2>&1 || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
ls elsewhere | grep -c '^qz-[A-Za-z0-9]\{6\}$'
exec 3>&-
wait $pid
echo "status $?, left: $(ls -A elsewhere)"
--- <stdout>
1
status 0, left: 
