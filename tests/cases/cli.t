Command line: help and version texts, option errors, deprecated options,
the deferred queue and operand order.

=== --help prints the help text with the nesting limit in force
args: --help
--- <stdout>
Usage: qz [OPTION]... [FILE]...
Process macros in FILEs.  If no FILE or if FILE is `-', standard input
is read.

Mandatory or optional arguments to long options are mandatory or optional
for short options too.

Operation modes:
      --help                   display this help and exit
      --version                output version information and exit
  -E, --fatal-warnings         once: warnings become errors, twice: stop
                                 execution at first error
  -i, --interactive            unbuffer output, ignore interrupts
  -P, --prefix-builtins        force a `qz_' prefix to all builtins
  -Q, --quiet, --silent        suppress some warnings for builtins
      --safer                  forbid shell commands, file creation, and
                                 reading files outside the current
                                 directory and the include path
                                 (diversions past 512 KiB still spill to
                                 qz's own temporary files, removed at exit)
      --warn-macro-sequence[=REGEXP]
                               warn if macro definition matches REGEXP,
                                 default \$\({[^}]*}\|[0-9][0-9]+\)

Preprocessor features:
  -D, --define=NAME[=VALUE]    define NAME as having VALUE, or empty
      --depfile=FILE           at the end, write to FILE a make rule whose
                                 target depends on every file read
      --depfile-phony          add an empty rule for each file read
      --deptarget=NAME         make NAME a target of that rule
  -I, --include=DIRECTORY      append DIRECTORY to include path
  -s, --synclines              generate `#line NUM "FILE"' lines
  -U, --undefine=NAME          undefine NAME

Limits control:
  -g, --zor                    override -G to re-enable ZOR extensions
  -G, --traditional            suppress all ZOR extensions
  -H, --hashsize=PRIME         set symbol lookup hash table size [509]
  -L, --nesting-limit=NUMBER   change nesting limit, 0 for unlimited [0]

Frozen state files:
  -F, --freeze-state=FILE      produce a frozen state on FILE at end
  -R, --reload-state=FILE      reload a frozen state from FILE at start

Debugging:
      --backtrace              after each diagnostic, list the macro calls
                                 being expanded
  -d, --debug[=FLAGS]          set debug level (no FLAGS implies `aeq')
      --debugfile[=FILE]       redirect debug and trace output to FILE
                                 (default stderr, discard if empty string)
  -l, --arglength=NUM          restrict macro tracing size
      --macro-flamegraph=FILE  at the end, write to FILE the time spent in
                                 each chain of macro calls, as folded stacks
      --macro-profile=FILE     at the end, write to FILE a table of calls,
                                 time and expansion bytes per macro
  -t, --trace=NAME             trace NAME when it is defined

FLAGS is any of:
  a   show actual arguments
  c   show before collect, after collect and after call
  e   show expansion
  f   say current input file name
  i   show changes in input files
  l   say current input line number
  p   show results of path searches
  q   quote values as necessary, with a or e flag
  t   trace for all macro calls, not only traceon'ed
  x   add a unique macro call id, useful with c flag
  V   shorthand for all of the above flags

If defined, the environment variable `QZPATH' is a colon-separated list
of directories included after any specified by `-I'.

Exit status is 0 for success, 1 for failure, 63 for frozen file version
mismatch, or whatever value was passed to the qzexit macro.

Report bugs to: <qz-bugs@example.org>
qz home page: <https://qz.example.org/>
=== an earlier -L shows in the help text
sh: qz -L7 --help | grep unlimited
--- <stdout>
  -L, --nesting-limit=NUMBER   change nesting limit, 0 for unlimited [7]

=== --version prints the version text
args: --version
--- <stdout>
qz (ZOR QZ) 0.1.0
Copyright (C) 2026 The qz developers.
License MIT: you may use, copy, modify and distribute this software freely.
There is NO WARRANTY, to the extent permitted by law.

Written by the qz developers.

=== --version before --help wins, and queued operands are not processed
sh: qz missing --version --help | head -1
--- <stdout>
qz (ZOR QZ) 0.1.0

=== --help before --version wins
sh: qz --help --version | head -1
--- <stdout>
Usage: qz [OPTION]... [FILE]...

=== a prefix of a long option is accepted
sh: qz --vers | head -1
--- <stdout>
qz (ZOR QZ) 0.1.0

=== the dependency and profile options leave every abbreviation of the other options as it was
--- <sh>
echo X | qz --def=X=defined --di=1
qz --deb < /dev/null || echo "status $?"
qz --dept=t --depfile-p --depf=x < /dev/null || echo "status $?"
qz --m=x < /dev/null || echo "status $?"
--- <stdout>
defined
status 1
status 1
status 1
--- <stderr>
qz: warning: `qz --diversions' is deprecated
qz: option '--deb' is ambiguous; possibilities: '--debug' '--debugfile'
Try `qz --help' for more information.
qz: option '--depf=x' is ambiguous; possibilities: '--depfile' '--depfile-phony'
Try `qz --help' for more information.
qz: option '--m=x' is ambiguous; possibilities: '--macro-profile' '--macro-flamegraph'
Try `qz --help' for more information.

=== invalid short option
args: -X in.txt
status: 1
--- in.txt
not read
--- <stderr>
qz: invalid option -- 'X'
Try `qz --help' for more information.

=== missing required argument
args: -D
status: 1
--- <stderr>
qz: option requires an argument -- 'D'
Try `qz --help' for more information.

=== unrecognised long option
args: --bogus
status: 1
--- <stderr>
qz: unrecognized option '--bogus'
Try `qz --help' for more information.

=== ambiguous prefix
args: --w
status: 1
--- <stderr>
qz: option '--w' is ambiguous; possibilities: '--word-regexp' '--warn-macro-sequence'
Try `qz --help' for more information.

=== argument to an option that takes none
args: --help=x
status: 1
--- <stderr>
qz: option '--help' doesn't allow an argument
Try `qz --help' for more information.

=== --word-regexp is refused without a parser message
args: --word-regexp=x in.txt
status: 1
--- in.txt
not read
--- <stderr>
Try `qz --help' for more information.

=== deprecated and removed options warn and are otherwise ignored
args: -B 1 -S2 -T 3 -N 4 --diversions=5 -e in.txt
--- in.txt
text
--- <stdout>
text
--- <stderr>
qz: warning: `qz -B' may be removed in a future release
qz: warning: `qz -S' may be removed in a future release
qz: warning: `qz -T' may be removed in a future release
qz: warning: `qz -N' is deprecated
qz: warning: `qz --diversions' is deprecated
qz: warning: `qz -e' is deprecated, use `-i' instead

=== bad debug flags are reported and processing goes on
args: -dz in.txt
--- in.txt
text
--- <stdout>
text
--- <stderr>
qz: bad debug flags: `z'

=== no operand reads standard input
--- <stdin>
from stdin
--- <stdout>
from stdin

=== only -- reads standard input
args: --
--- <stdin>
from stdin
--- <stdout>
from stdin

=== operands after -- are files, processed after the queue
args: b -- -D a
--- -D
dash D
--- a
file a
--- b
file b
--- <stdin>
not read
--- <stdout>
file b
dash D
file a

=== operands keep command-line order, - is standard input, twice
args: a - b -
--- a
one
--- b
three
--- <stdin>
two
--- <stdout>
one
two
three

=== a missing operand among readable ones
args: a missing b
status: 1
--- a
one
--- b
two
--- <stdout>
one
two
--- <stderr>
qz: cannot open `missing': No such file or directory

=== a directory operand is refused
args: a .
status: 1
--- a
one
--- <stdout>
one
--- <stderr>
qz: cannot open `.': Is a directory

=== the program name is argv[0] as given
sh: "$(command -v qz)" missing 2>&1 | sed "s|^$(command -v qz)|FULLPATH|"
--- <stdout>
FULLPATH: cannot open `missing': No such file or directory

=== a libtool wrapper name is reduced to the program's own name
sh: mkdir -p d/.libs && ln -s "$(command -v qz)" d/.libs/lt-qz && d/.libs/lt-qz missing
status: 1
--- <stderr>
qz: cannot open `missing': No such file or directory
