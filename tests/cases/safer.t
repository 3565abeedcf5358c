--safer: the input runs no command, creates no file, and reads files by
name only below the current directory or the include path; the command
line keeps all of its powers.

=== @common
--- sub/a.qz
[a]dnl
--- inc/b.qz
[b]dnl
--- ..odd
[odd]dnl
--- deep/c.qz
define(`lib', `L')[c]dnl

=== shell commands run nothing, expand to nothing, and sysval is 127
sh: qz --safer in.txt; echo "status $?"; ls
--- in.txt
[syscmd(`touch made-by-syscmd')] sysval
[esyscmd(`touch made-by-esyscmd; echo out')] sysval
[syscmd(`')] sysval
--- <stdout>
[] 127
[] 127
[] 0
status 1
deep
in.txt
inc
sub
--- <stderr>
qz:in.txt:1: `syscmd' is disabled by --safer
qz:in.txt:2: `esyscmd' is disabled by --safer

=== temporary files and debug files are not created; debugfile without a name still works
sh: qz --safer -dae in.txt; echo "status $?"; ls
--- in.txt
[mkstemp(`tmpXXXXXX')] [maketemp(`tmpXXXXXX')]
debugfile(`trace.log')define(`f', `F')traceon(`f')f debugfile(`')f debugfile f
--- <stdout>
[] []
F F  F
status 1
deep
in.txt
inc
sub
--- <stderr>
qz:in.txt:1: `mkstemp' is disabled by --safer
qz:in.txt:1: `maketemp' is disabled by --safer
qz:in.txt:2: `debugfile' is disabled by --safer
qztrace: -1- f -> F
qztrace: -1- f -> F

=== file names: relative ones below the current directory or the include path are read, others refused unopened
args: --safer -I inc in.txt
status: 1
--- in.txt
include(`sub/a.qz') include(`b.qz') include(`./sub/a.qz') include(`..odd') sinclude(`sub/a.qz')
include(`/etc/passwd')|sinclude(`/etc/passwd')|undivert(`/etc/passwd')|include(`sub/../sub/a.qz')|include(`../x')|include(`sub/..')|include(`..')
sinclude(`missing.qz')|include(`missing.qz')
--- <stdout>
[a] [b] [a] [odd] [a]
||||||
|
--- <stderr>
qz:in.txt:2: cannot open `/etc/passwd': refused by --safer
qz:in.txt:2: cannot open `/etc/passwd': refused by --safer
qz:in.txt:2: cannot open `/etc/passwd': refused by --safer
qz:in.txt:2: cannot open `sub/../sub/a.qz': refused by --safer
qz:in.txt:2: cannot open `../x': refused by --safer
qz:in.txt:2: cannot open `sub/..': refused by --safer
qz:in.txt:2: cannot open `..': refused by --safer
qz:in.txt:3: cannot open `missing.qz': No such file or directory

=== with -P the message names the builtin as called
args: --safer -P in.txt
status: 1
--- in.txt
qz_syscmd(`true')qz_mkstemp(`x')qz_dnl
--- <stderr>
qz:in.txt:1: `qz_syscmd' is disabled by --safer
qz:in.txt:1: `qz_mkstemp' is disabled by --safer

=== a copy under another name and a call through indir or builtin are refused alike
sh: qz --safer in.txt; echo "status $?"; ls
--- in.txt
define(`run', defn(`syscmd'))run(`touch x')indir(`esyscmd', `touch y')builtin(`mkstemp', `tXXXXXX')dnl
define(`tmp', defn(`maketemp'))tmp(`tXXXXXX')define(`dbg', defn(`debugfile'))dbg(`d.log')dnl
define(`inc', defn(`include'))inc(`/etc/passwd')indir(`sinclude', `../x')builtin(`undivert', `/etc/passwd')dnl
--- <stdout>
status 1
deep
in.txt
inc
sub
--- <stderr>
qz:in.txt:1: `run' is disabled by --safer
qz:in.txt:1: `esyscmd' is disabled by --safer
qz:in.txt:1: `mkstemp' is disabled by --safer
qz:in.txt:2: `tmp' is disabled by --safer
qz:in.txt:2: `dbg' is disabled by --safer
qz:in.txt:3: cannot open `/etc/passwd': refused by --safer
qz:in.txt:3: cannot open `../x': refused by --safer
qz:in.txt:3: cannot open `/etc/passwd': refused by --safer

=== the command line is not restricted: -D, -I and file operands with any name, -F, -R, --debugfile
sh: qz --safer -F lib.f "$PWD/deep/c.qz" && qz --safer -R lib.f -I "$PWD/deep" -Dv=V --debugfile=dbg.log -t lib "$PWD/sub/../sub/a.qz" in.txt && cat dbg.log
--- in.txt
lib v include(`c.qz')
--- <stdout>
[c][a]L V [c]
qztrace: -1- lib

=== without --safer everything is allowed
sh: qz in.txt && ls made
--- in.txt
include(`sub/../sub/a.qz')syscmd(`touch made')
--- <stdout>
[a]
made
