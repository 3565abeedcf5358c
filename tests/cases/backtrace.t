--backtrace: after each diagnostic, one line per macro call being
expanded (whose name was read and whose expansion is not yet pushed back),
innermost first, with the middle of long chains counted.

=== @common
--- lib.qz
define(`f', `$1')dnl
define(`g', `[$1]')dnl
define(`deep', `deep(deep($1))')dnl

=== a warning three calls deep names every call, innermost first, where its name was read
args: --backtrace lib.qz in.txt
--- in.txt
f(g(
f(index(`a'))))
--- <stdout>
[0]
--- <stderr>
qz:in.txt:2: Warning: too few arguments to builtin `index'
qz:in.txt:2: in expansion of `index'
qz:in.txt:2: in expansion of `f'
qz:in.txt:1: in expansion of `g'
qz:in.txt:1: in expansion of `f'

=== without the option nothing changes
args: lib.qz in.txt
--- in.txt
f(g(
f(index(`a'))))
--- <stdout>
[0]
--- <stderr>
qz:in.txt:2: Warning: too few arguments to builtin `index'

=== errprint: a line feed is added where the text has none, before the frames
args: --backtrace lib.qz in.txt
--- in.txt
g(errprint(`no line feed'))
g(errprint(`a line
'))
errprint(`')
--- <stdout>
[]
[]

--- <stderr>
no line feed
qz:in.txt:1: in expansion of `errprint'
qz:in.txt:1: in expansion of `g'
a line
qz:in.txt:2: in expansion of `errprint'
qz:in.txt:2: in expansion of `g'
qz:in.txt:4: in expansion of `errprint'

=== end of file in the argument list of a nested call
args: --backtrace lib.qz in.txt
status: 1
--- in.txt
g(x, f(y,
z
--- <stderr>
qz:in.txt:1: ERROR: end of file in argument list
qz:in.txt:1: in expansion of `f'
qz:in.txt:1: in expansion of `g'

=== the recursion limit with more than twenty calls: the innermost ten, a count, the outermost ten
args: --backtrace -L25 lib.qz in.txt
status: 1
--- in.txt
f(deep(x))
--- <stderr>
qz:in.txt:1: recursion limit of 25 exceeded, use -L<N> to change it
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz: ... 6 more calls ...
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `deep'
qz:in.txt:1: in expansion of `f'

=== a stack overflow with no nesting limit lists the calls from the handler
sh: qz --backtrace lib.qz in.txt > out 2>&1; echo "status $?"; sed 's/[0-9][0-9]* more calls/N more calls/' out | uniq -c
--- in.txt
g(
f(deep(x)))
--- <stdout>
status 1
      1 qz: stack overflow
     10 qz:in.txt:2: in expansion of `deep'
      1 qz: ... N more calls ...
      8 qz:in.txt:2: in expansion of `deep'
      1 qz:in.txt:2: in expansion of `f'
      1 qz:in.txt:1: in expansion of `g'

=== a frozen library's macros appear in the frames
sh: qz -F lib.f lib.qz && qz --backtrace -R lib.f in.txt
--- in.txt
g(f(substr(`abc')))
--- <stdout>
[abc]
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `substr'
qz:in.txt:1: in expansion of `substr'
qz:in.txt:1: in expansion of `f'
qz:in.txt:1: in expansion of `g'

=== the name as called: a -P prefix, a renamed builtin, a call through indir
args: --backtrace -P in.txt
--- in.txt
qz_define(`len2', qz_defn(`qz_len'))qz_dnl
len2(qz_indir(`qz_index', `a'), 1)
--- <stdout>
1
--- <stderr>
qz:in.txt:2: Warning: too few arguments to builtin `qz_index'
qz:in.txt:2: in expansion of `qz_indir'
qz:in.txt:2: in expansion of `len2'
qz:in.txt:2: Warning: excess arguments to builtin `len2' ignored
qz:in.txt:2: in expansion of `len2'

=== diagnostics with no call in progress get no frames
args: --backtrace missing.txt lib.qz in.txt
status: 1
--- in.txt
g(x)
`unterminated
--- <stdout>
[x]
--- <stderr>
qz: cannot open `missing.txt': No such file or directory
qz:in.txt:2: ERROR: end of file in string
