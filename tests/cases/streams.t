Standard streams at exit, the debug stream's destination, and output
order between standard output and diagnostics.

=== a full standard output is a write error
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
