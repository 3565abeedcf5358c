Standard streams at exit, the debug stream's destination, and output
order between standard output and diagnostics.

=== a full standard output is a write error
requires: test -w /dev/full
sh: exec qz in.txt >/dev/full
status: 1
--- in.txt
text
--- <stderr>
qz: write error: No space left on device

=== output before a diagnostic comes first in a shared file
sh: qz a missing b >both 2>&1; echo $?; cat both
--- a
one
--- b
two
--- <stdout>
1
one
qz: cannot open `missing': No such file or directory
two

=== a debug file that cannot be opened warns and processing goes on
args: -o nodir/debug in.txt
--- in.txt
text
--- <stdout>
text
--- <stderr>
qz: cannot set debug file `nodir/debug': No such file or directory

=== --debugfile that cannot be opened warns the same way
args: --debugfile=nodir/debug in.txt
--- in.txt
text
--- <stdout>
text
--- <stderr>
qz: cannot set debug file `nodir/debug': No such file or directory

=== a seekable standard input is left after the last byte consumed
sh: (qz - ; cat) < in.txt
--- in.txt
all of it
--- <stdout>
all of it

=== the i flag reports files as they are read and exhausted; -d acts at once
args: -di a -dfli b
--- a
one
--- b
two
three
--- <stdout>
one
two
three
--- <stderr>
qzdebug: input read from a
qzdebug:a:2: input exhausted
qzdebug: input read from b
qzdebug:b:3: input exhausted

=== -E once: a run with only warnings exits with 1
args: -E in.txt
status: 1
--- in.txt
divert(x)text
--- <stdout>
text
--- <stderr>
qz:in.txt:1: non-numeric argument to builtin `divert'

=== -E twice: the first warning ends the run, diversions are not emitted
args: -E -E in.txt
status: 1
--- in.txt
divert(1)held
divert(0)before
divert(x)after
--- <stdout>
before
--- <stderr>
qz:in.txt:3: non-numeric argument to builtin `divert'

=== -E does not affect command-line diagnostics
args: -E -dz in.txt
--- in.txt
text
--- <stdout>
text
--- <stderr>
qz: bad debug flags: `z'

=== a debug file that is standard output's file keeps debug text in order
sh: qz --debugfile=out in.txt >> out; cat out
--- in.txt
before
define(`x', `X')dumpdef(`x')dnl
after
--- <stdout>
before
x:	X
after

=== -o sends debug text to a file, appending
sh: echo old > dbg; qz -o dbg in.txt; cat dbg
--- in.txt
define(`x', `X')dumpdef(`x')dnl
--- <stdout>
old
x:	X

=== an empty --debugfile discards debug text; a bare one returns to stderr
args: --debugfile= in.txt --debugfile in.txt
--- in.txt
define(`x', `X')dumpdef(`x')dnl
--- <stderr>
x:	X
