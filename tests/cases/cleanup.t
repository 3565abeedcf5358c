Temporary files never outlive the process: however qz ends, the spill
files and their directory are gone afterwards and a command still running
is hung up. The one exception is SIGKILL, which cannot be caught.

=== @common
--- defs.qz < ../fixtures/doubling.qz
--- big.qz < ../fixtures/spill.qz
--- more.qz < ../fixtures/spill-more.qz

=== a spill file that cannot be written ends the run instead of cutting its diversion short
requires: prlimit --version
# With SIGXFSZ ignored, writes past the file size limit fail: here the
# last block of the 655360 bytes of diversion 1, which stdio writes only
# when the file is put away.
sh: (trap '' XFSZ; exec prlimit --fsize=600000 qz big.qz); echo "status $?"
--- <stdout>
status 1
--- <stderr>
qz:big.qz:2: ERROR: cannot flush diversion to temporary file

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
