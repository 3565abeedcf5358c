Fault handling: full devices, file-size limits, closed pipes, huge and
binary input. Every run ends with its specified message and status, keeps
the output already produced, and leaves no temporary file.

=== @common
--- defs.qz < ../fixtures/doubling.qz
--- big.qz
include(`defs.qz')divert(1)d17
divert(0)dnl

=== a debug file on a full device: the close reports it, the status is 1
requires: test -w /dev/full
args: --debugfile=/dev/full in.txt
status: 1
--- in.txt
define(`x', `X')dumpdef(`x')x
--- <stdout>
X
--- <stderr>
qz: error writing to debug stream: No space left on device

=== a spill file beyond the file-size limit: the process dies by SIGXFSZ, cleaned up
sh: ulimit -f 300; exec qz big.qz > /dev/null
status: signal XFSZ

=== with SIGXFSZ ignored, the failed spill write is reported
sh: trap '' XFSZ; ulimit -f 300; exec qz big.qz > /dev/null
status: 1
--- <stderr>
qz:big.qz:1: ERROR: cannot flush diversion to temporary file: File too large
qz: cannot clean temporary file for diversion

=== a file copied through a spilled diversion arrives whole in a file, an appended file and a pipe
--- d.qz
divert(1)undivert(`big.txt')divert(0)dnl
end
--- <sh>
awk 'BEGIN { for (i = 1; i <= 300000; i++) print i }' > big.txt
{ echo end; cat big.txt; } > expected
qz d.qz > out && cmp out expected
echo pre > appended && qz d.qz >> appended && { echo pre; cat expected; } | cmp - appended
qz d.qz | cat > piped && cmp piped expected && echo same
--- <stdout>
same

=== the copy of a spilled diversion into a full standard output is reported
requires: test -w /dev/full
--- d.qz
divert(1)undivert(`big.txt')divert(0)dnl
end
--- <sh>
awk 'BEGIN { for (i = 1; i <= 300000; i++) print i }' > big.txt
qz d.qz > /dev/full
echo "status $?"
--- <stdout>
status 1
--- <stderr>
qz: ERROR: copying inserted file: No space left on device
qz: write error

=== with SIGXFSZ ignored, a file copied into a spill file beyond the limit is reported
--- d.qz
divert(1)undivert(`big.txt')divert(0)dnl
end
--- <sh>
awk 'BEGIN { for (i = 1; i <= 600000; i++) print i }' > big.txt
(trap '' XFSZ; ulimit -f 2000; exec qz d.qz > out)
echo "status $?"
--- <stdout>
status 1
--- <stderr>
qz:d.qz:1: ERROR: cannot flush diversion to temporary file

=== output to a closed pipe ends the run by SIGPIPE after the first line
sh: { qz big.qz in.txt; echo "status $?" >&2; } | head -1
--- in.txt
first line
--- <stdout>
first line
--- <stderr>
status 141

=== a very long line and a very long name
--- <sh>
awk 'BEGIN { n = "n"; for (i = 0; i < 100000; i++) n = n "x"; printf "define(`%s'"'"', `found'"'"')%s\n", n, n;
             for (i = 0; i < 2000000; i++) printf "ab "; print "" }' > long.txt
qz long.txt | awk '{ print length($0) }'
--- <stdout>
5
6000000

=== binary input with NUL and high bytes passes through
--- <sh>
awk 'BEGIN { for (i = 0; i < 256; i++) printf "%c", i; for (i = 255; i >= 1; i--) printf "%c", i }' > bin.dat
qz bin.dat > out; echo "status $?"; wc -c < out
--- <stdout>
status 0
510

=== a huge eval expression
--- <sh>
awk 'BEGIN { printf "eval(`0"; for (i = 0; i < 1000000; i++) printf "+1"; print "'"'"')" }' > sum.txt
qz sum.txt
--- <stdout>
1000000

=== -H with a value too large to allocate (a sanitizer build adds its own note)
sh: qz -H 99999999999999 in.txt 2> err; echo "status $?"; grep -v 'WARNING: AddressSanitizer failed to allocate' err
--- in.txt
not read
--- <stdout>
status 1
qz: memory exhausted
