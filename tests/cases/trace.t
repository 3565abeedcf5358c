Trace lines and the debugging builtins traceon, traceoff, debugmode,
debugfile; the -t, -l, -d and --debugfile options as they affect them.

=== @common
--- foo.qz
define(`foo', `xyz')traceon(`foo')foo(a, b)

=== the trace table, one flag set per run
--- <sh>
for f in aeq ae t aeqc aeqx aeqfl c; do echo "-d$f:"; qz -d$f foo.qz 2>&1 >/dev/null; done
echo "no flags:"; qz foo.qz 2>&1 >/dev/null
--- <stdout>
-daeq:
qztrace: -1- foo(`a', `b') -> `xyz'
-dae:
qztrace: -1- foo(a, b) -> xyz
-dt:
qztrace: -1- define
qztrace: -1- traceon
qztrace: -1- foo
-daeqc:
qztrace: -1- foo ...
qztrace: -1- foo(`a', `b') -> ???
qztrace: -1- foo(...) -> `xyz'
-daeqx:
qztrace: -1- id 3: foo(`a', `b') -> `xyz'
-daeqfl:
qztrace:foo.qz:1: -1- foo(`a', `b') -> `xyz'
-dc:
qztrace: -1- foo ...
qztrace: -1- foo -> ???
qztrace: -1- foo(...)
no flags:
qztrace: -1- foo

=== -l cuts arguments and expansions, inside the quotes
args: -l 3 -daeq in.txt
--- in.txt
define(`f', `$1')traceon(`f')f(`abcdef') f(`abc') f(`ab')
--- <stdout>
abcdef abc ab
--- <stderr>
qztrace: -1- f(`abc...') -> `abc...'
qztrace: -1- f(`abc...') -> `abc...'
qztrace: -1- f(`ab') -> `ab'

=== no parentheses without arguments, quotes for an empty one, no arrow for an empty expansion
args: -daeq -tf -tg in.txt
--- in.txt
define(`f', `F')define(`g')f f() g(x)
--- <stdout>
F F 
--- <stderr>
qztrace: -1- f -> `F'
qztrace: -1- f(`') -> `F'
qztrace: -1- g(`x')

=== builtin references show as their name, never cut or quoted
args: -l 2 -daeq -tdefine in.txt
--- in.txt
define(`x', defn(`divnum'))define(`y', `long text')dnl
--- <stderr>
qztrace: -1- define(`x', <divnum>)
qztrace: -1- define(`y', `lo...')

=== levels and ids: a nested call starts later and finishes first
args: -daeqx -tf in.txt
--- in.txt
define(`f', `<$1>')f(f(x))
--- <stdout>
<<x>>
--- <stderr>
qztrace: -2- id 3: f(`x') -> `<x>'
qztrace: -1- id 2: f(`<x>') -> `<<x>>'

=== what a traced macro writes to the debug stream comes before its open line
args: -daeqi -tinclude in.txt
--- in.txt
include(`inc.txt')dnl
--- inc.txt
inner
--- <stdout>
inner
--- <stderr>
qzdebug: input read from in.txt
qzdebug: input read from inc.txt
qztrace: -1- include(`inc.txt')
qzdebug: input reverted to in.txt, line 1
qzdebug: input exhausted

=== a name traced before it is defined is traced once defined; -t as well
args: -daeq -tlate in.txt
--- in.txt
traceon(`g')define(`g', `G')define(`late', `L')g late
--- <stdout>
G L
--- <stderr>
qztrace: -1- g -> `G'
qztrace: -1- late -> `L'

=== traceoff of a name before its definition removes the placeholder
args: in.txt
--- in.txt
traceon(`g')traceoff(`g')ifdef(`g', yes, no) define(`g', `G')g
--- <stdout>
no G

=== tracing survives popdef and undefine of the last definition
args: -daeq in.txt
--- in.txt
define(`h', 1)traceon(`h')undefine(`h')define(`h', 2)h pushdef(`h', 3)popdef(`h')h
--- <stdout>
2 2
--- <stderr>
qztrace: -1- h -> `2'
qztrace: -1- h -> `2'

=== traceon without names traces what is defined now; traceoff without names stops all
args: -daeq in.txt
--- in.txt
define(`a', A)traceon define(`b', B)a b traceoff a
--- <stdout>
 A B  A
--- <stderr>
qztrace: -1- define(`b', `B')
qztrace: -1- a -> `A'
qztrace: -1- traceoff

=== debugmode: replace, add, remove, reset, bad flags
args: -tf in.txt
--- in.txt
define(`f', `F')debugmode(`aeq')f debugmode(`+x')f debugmode(`-aq')f debugmode(`+d')f debugmode(`aZ')f
debugmode(`')f debugmode`'f debugmode(`-')f debugmode(`+')f
--- <stdout>
F F F F F
F F F F
--- <stderr>
qztrace: -1- f -> `F'
qztrace: -1- id 5: f -> `F'
qztrace: -1- id 7: f -> F
qz:in.txt:1: Debugmode: bad debug flags: `+d'
qztrace: -1- id 9: f -> F
qz:in.txt:1: Debugmode: bad debug flags: `aZ'
qztrace: -1- id 11: f -> F
qztrace: -1- f -> `F'
qztrace: -1- f
qztrace: -1- f
qztrace: -1- f -> `F'

=== V is every flag; a traced debugmode that changes the flags closes an empty line
args: -tdebugmode in.txt
--- in.txt
debugmode(`V')debugmode(`-V')dnl
--- <stderr> esc
qztrace:in.txt:1: -1- id 1: debugmode(...)
qztrace:in.txt:1: -1- id 2: debugmode ...
qztrace:in.txt:1: -1- id 2: debugmode(`-V') -> ???\n

=== debugfile: a file, discard, back to stderr, a failure keeps the stream
sh: qz -daeq -tf in.txt; echo "dbg has:"; cat dbg
--- in.txt
define(`f', `F')debugfile(`dbg')f debugfile(`')f debugfile`'f debugfile(`no/such')f
--- <stdout>
F F F F
dbg has:
qztrace: -1- f -> `F'
--- <stderr>
qztrace: -1- f -> `F'
qz:in.txt:1: cannot set debug file `no/such': No such file or directory
qztrace: -1- f -> `F'

=== debugfile naming standard output's file keeps traces in order with output
sh: qz -daeq -tf in.txt > out; cat out
--- in.txt
define(`f', `F')debugfile(`out')before f after
--- <stdout>
before qztrace: -1- f -> `F'
F after

=== a discarded debug stream writes nothing while traced calls behave the same
args: --debugfile= -dV in.txt
--- in.txt
define(`f', `<$1>')f(x) dumpdef(`f')
--- <stdout>
<x> 
