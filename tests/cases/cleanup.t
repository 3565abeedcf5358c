Temporary files never outlive the process: spill files are removed at a
normal end, by qzexit, by fatal errors, and by fatal signals (the process
still dies from the signal).

=== @common
--- defs.qz
define(`d1', `0123456789')dnl
define(`d2', `d1`'d1')dnl
define(`d3', `d2`'d2')dnl
define(`d4', `d3`'d3')dnl
define(`d5', `d4`'d4')dnl
define(`d6', `d5`'d5')dnl
define(`d7', `d6`'d6')dnl
define(`d8', `d7`'d7')dnl
define(`d9', `d8`'d8')dnl
define(`d10', `d9`'d9')dnl
define(`d11', `d10`'d10')dnl
define(`d12', `d11`'d11')dnl
define(`d13', `d12`'d12')dnl
define(`d14', `d13`'d13')dnl
define(`d15', `d14`'d14')dnl
define(`d16', `d15`'d15')dnl
define(`d17', `d16`'d16')dnl
--- big.qz
include(`defs.qz')divert(1)d17
divert(0)dnl

=== SIGTERM, SIGINT, SIGHUP and SIGPIPE while spill files exist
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
