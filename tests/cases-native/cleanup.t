Temporary files never outlive the process, continued: the cases that need
the program to run on this machine (an emulator for another processor maps
signals to others, interrupts reads with signals the program ignores, and
a memory limit would limit the emulator too). Under an emulator they are
reported skipped.

=== @common
--- defs.qz < ../fixtures/doubling.qz
--- big.qz < ../fixtures/spill.qz
--- more.qz < ../fixtures/spill-more.qz

=== every way qz ends, after a spill and with a command run: nothing left in TMPDIR, no command left running
requires: env --default-signal true
requires: test -w /dev/full
# The first real-time signals are reserved by some C libraries; RTMIN+1
# is free everywhere.
# The command notes its process and the spill files it sees; where qz
# can end while the command runs (a signal, memory exhausted while reading
# the output of esyscmd), the command notes that it was hung up.
--- child.qz
syscmd(`echo $$ > child.pid; ls "$TMPDIR"/qz-* > spilled')dnl
--- normal.qz
done
--- qzexit.qz
qzexit(4)
--- fatal.qz
`unterminated
--- warning.qz
len(1, 2)
--- memory.qz
esyscmd(`echo $$ > child.pid; ls "$TMPDIR"/qz-* > spilled; trap "echo > hup.log; exit 0" HUP; trap "" PIPE
while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done')
--- nesting.qz
define(`f', `f(f($1))')f(x)
--- waiting.qz
syscmd(`echo $$ > child.pid; ls "$TMPDIR"/qz-* > spilled; trap "echo > hup.log; exit 0" HUP; : > started
while :; do sleep 0.05; done')
--- <sh>
ulimit -c 0
exec 2> /dev/null
awk 'BEGIN { printf "eval(" ; for (i = 0; i < 3000000; i++) printf "("; printf "1"; for (i = 0; i < 3000000; i++) printf ")"; print ")" }' > eval.qz
# A memory limit where qz can start under one; a sanitizer runtime cannot,
# and its allocator's own limit serves instead.
if (ulimit -v 60000 && exec qz --version) > /dev/null 2>&1; then memory_limit='ulimit -v 60000'; else memory_limit=:; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=64"
# One row per run: how it ended, the spill files its command saw, what it
# left in TMPDIR, what became of the command, and its first diagnostic
# (a sanitizer runtime's warnings aside).
row() {  # label, exit status of qz
  if [ "$2" -gt 128 ]; then how="killed by $(kill -l $(($2 - 128)))"; else how="status $2"; fi
  i=0
  while [ ! -f hup.log ] && kill -0 "$(cat child.pid)" && [ $i -lt $wait_for_child ]; do i=$((i + 1)); sleep 0.05; done
  if [ -f hup.log ]; then child="hung up"; elif kill -0 "$(cat child.pid)"; then child=running; else child=gone; fi
  echo "$1: $how, spilled $(cat spilled), left $(ls -A "$TMPDIR" | wc -l), command $child; $(grep -v '^==' err | head -n 1)"
  rm -f child.pid spilled hup.log started err
}
wait_for_child=400
qz big.qz child.qz normal.qz > /dev/null 2> err; row "normal end" $?
qz big.qz child.qz qzexit.qz > /dev/null 2> err; row "qzexit(4)" $?
qz big.qz child.qz fatal.qz > /dev/null 2> err; row "fatal error" $?
qz -E -E big.qz child.qz warning.qz > /dev/null 2> err; row "-E -E, first warning" $?
(eval "$memory_limit"; exec qz big.qz memory.qz > /dev/null 2> err); row "memory exhausted" $?
qz big.qz child.qz nesting.qz > /dev/null 2> err; row "stack overflow, macro calls" $?
qz big.qz child.qz eval.qz > /dev/null 2> err; row "stack overflow, eval" $?
qz big.qz child.qz normal.qz > /dev/full 2> err; row "write error on standard output" $?
# Past the file size limit while spilling: 800 KB or 1.6 MB, as the shell
# counts blocks of 512 or 1024 bytes, between 655360 bytes and three times that.
(ulimit -f 1600; exec qz big.qz child.qz more.qz > /dev/null 2> err); row "file size limit" $?
# Each signal that ends the process, sent while the command runs.
for sig in HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM XCPU XFSZ VTALRM PROF IO PWR SYS RTMIN+1 RTMAX KILL; do
  [ $sig = KILL ] && wait_for_child=10
  env --default-signal qz big.qz waiting.qz > /dev/null 2> err &
  pid=$!
  i=0; until [ -f started ] || [ $i -gt 400 ]; do i=$((i + 1)); sleep 0.05; done
  kill -s $sig $pid
  wait $pid
  row $sig $?
done
# What SIGKILL left behind.
kill "$(cat child.pid)"
rm -rf "$TMPDIR"/qz-*
--- <stdout>
normal end: status 0, spilled qz-1, left 0, command gone; 
qzexit(4): status 4, spilled qz-1, left 0, command gone; 
fatal error: status 1, spilled qz-1, left 0, command gone; qz:fatal.qz:1: ERROR: end of file in string
-E -E, first warning: status 1, spilled qz-1, left 0, command gone; qz:warning.qz:1: Warning: excess arguments to builtin `len' ignored
memory exhausted: status 1, spilled qz-1, left 0, command hung up; qz: memory exhausted
stack overflow, macro calls: status 1, spilled qz-1, left 0, command gone; qz: stack overflow
stack overflow, eval: status 1, spilled qz-1, left 0, command gone; qz: stack overflow
write error on standard output: status 1, spilled qz-1, left 0, command gone; qz: ERROR: copying inserted file: No space left on device
file size limit: killed by XFSZ, spilled qz-1, left 0, command gone; 
HUP: killed by HUP, spilled qz-1, left 0, command hung up; 
INT: killed by INT, spilled qz-1, left 0, command hung up; 
QUIT: killed by QUIT, spilled qz-1, left 0, command hung up; 
ILL: status 2, spilled qz-1, left 0, command hung up; qz: internal error detected; please report this bug to <qz-bugs@example.org>: Illegal instruction
TRAP: killed by TRAP, spilled qz-1, left 0, command hung up; 
ABRT: status 2, spilled qz-1, left 0, command hung up; qz: internal error detected; please report this bug to <qz-bugs@example.org>: Aborted
BUS: status 2, spilled qz-1, left 0, command hung up; qz: internal error detected; please report this bug to <qz-bugs@example.org>: Bus error
FPE: status 2, spilled qz-1, left 0, command hung up; qz: internal error detected; please report this bug to <qz-bugs@example.org>: Floating point exception
USR1: killed by USR1, spilled qz-1, left 0, command hung up; 
SEGV: status 2, spilled qz-1, left 0, command hung up; qz: internal error detected; please report this bug to <qz-bugs@example.org>: Segmentation fault
USR2: killed by USR2, spilled qz-1, left 0, command hung up; 
PIPE: killed by PIPE, spilled qz-1, left 0, command hung up; 
ALRM: killed by ALRM, spilled qz-1, left 0, command hung up; 
TERM: killed by TERM, spilled qz-1, left 0, command hung up; 
XCPU: killed by XCPU, spilled qz-1, left 0, command hung up; 
XFSZ: killed by XFSZ, spilled qz-1, left 0, command hung up; 
VTALRM: killed by VTALRM, spilled qz-1, left 0, command hung up; 
PROF: killed by PROF, spilled qz-1, left 0, command hung up; 
IO: killed by IO, spilled qz-1, left 0, command hung up; 
PWR: killed by PWR, spilled qz-1, left 0, command hung up; 
SYS: killed by SYS, spilled qz-1, left 0, command hung up; 
RTMIN+1: killed by RTMIN+1, spilled qz-1, left 0, command hung up; 
RTMAX: killed by RTMAX, spilled qz-1, left 0, command hung up; 
KILL: killed by KILL, spilled qz-1, left 1, command running; 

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

