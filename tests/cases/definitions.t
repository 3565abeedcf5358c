Definition builtins: define, pushdef, undefine, popdef, ifdef, ifelse,
dumpdef, defn, builtin, indir.

=== define with one argument defines the empty text; macros define macros
args: in.txt
--- in.txt
define(`e')[e] define(`mk', `define(`$1', `<$2>')')mk(`v', 7)v
--- <stdout>
[] <7>

=== pushdef stacks, popdef uncovers, undefine removes every definition
args: in.txt
--- in.txt
define(`x', 1)pushdef(`x', 2)pushdef(`x', 3)x popdef(`x')x define(`x', 9)x popdef(`x')x
pushdef(`x', 2)undefine(`x')x popdef(`x')undefine(`x', `nope')x pushdef(`n', new)n
--- <stdout>
3 2 9 1
x x new

=== ifdef is false for undefined names
args: in.txt
--- in.txt
ifdef(`define', yes, no) ifdef(`nope', yes, no) ifdef(`nope', yes)
--- <stdout>
yes no 

=== ifelse: one argument, too few, then-else, chains, five arguments
args: in.txt
--- in.txt
[ifelse(a)] [ifelse(a,b)] [ifelse(a,a,t)] [ifelse(a,b,t)] [ifelse(a,b,t,e)]
[ifelse(a,b,1,c,c,2)] [ifelse(a,b,1,c,d,2,3)] [ifelse(a,b,1,c,d,2)] [ifelse(a,b,1,x)] [ifelse(a,b,1,x,y)]
--- <stdout>
[] [] [t] [] [e]
[2] [3] [] [x] [x]
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `ifelse'
qz:in.txt:2: Warning: excess arguments to builtin `ifelse' ignored

=== the classic conditional chain
args: in.txt
--- in.txt
define(`kind', `ifelse(`$1', `a', vowel, `$1', `e', vowel, consonant)')dnl
kind(`a') kind(`e') kind(`z')
--- <stdout>
vowel vowel consonant

=== dumpdef of names, sorted, with q quoting and a missing name
args: -dq in.txt
--- in.txt
define(`b', `two')define(`a', `one')pushdef(`a', `top')dumpdef(`b', `a', `nope', `define')dnl
--- <stderr>
qz:in.txt:1: undefined macro `nope'
a:	`top'
b:	`two'
define:	<define>

=== defn gives quoted bodies, concatenated
args: in.txt
--- in.txt
define(`a', `$1 A')define(`b', `B')defn(`a') defn(`a', `b', `nope')
--- <stdout>
$1 A $1 AB

=== defn of a builtin among others is left out with a warning
args: in.txt
--- in.txt
define(`b', `B')defn(`define', `b')
--- <stdout>
B
--- <stderr>
qz:in.txt:1: Warning: cannot concatenate builtin `define'

=== a builtin bound to a new name behaves as the builtin
args: in.txt
--- in.txt
define(`def', defn(`define'))def(`x', `X')x def [def] dumpdef(`def')dnl
--- <stdout> noeol
X def [def] 
--- <stderr>
def:	<define>

=== a reference after text in an argument is dropped, text after one is lost
args: in.txt
--- in.txt
define(`mix', `kept defn(`divnum')')define(`d', mix)d|define(`e', defn(`divnum')`lost')e
--- <stdout>
kept |0

=== an invalid macro name is refused
args: in.txt
--- in.txt
define(defn(`divnum'), x)pushdef(defn(`divnum'))builtin(defn(`divnum'))indir(defn(`divnum'))dnl
--- <stderr>
qz:in.txt:1: Warning: define: invalid macro name ignored
qz:in.txt:1: Warning: pushdef: invalid macro name ignored
qz:in.txt:1: Warning: builtin: invalid macro name ignored
qz:in.txt:1: Warning: indir: invalid macro name ignored

=== builtin calls by table name, even when renamed or prefixed
args: -P in.txt
--- in.txt
qz_builtin(`define', `x', `X')x qz_builtin(`divnum') qz_builtin(`nosuch') qz_builtin(`placeholder')
--- <stdout>
X 0  
--- <stderr>
qz:in.txt:1: undefined builtin `nosuch'
qz:in.txt:1: undefined builtin `placeholder'

=== the called builtin names itself after its table name
args: in.txt
--- in.txt
builtin(`divnum', 1)
--- <stdout>
0
--- <stderr>
qz:in.txt:1: Warning: excess arguments to builtin `divnum' ignored

=== indir calls any name, including ones the scanner never reads as words
args: in.txt
--- in.txt
define(`a-b', `[$1]')define(`', `empty')indir(`a-b', x) indir(`') indir(`nope') indir(`define', `q', `Q')q
--- <stdout>
[x] empty  Q
--- <stderr>
qz:in.txt:1: undefined macro `nope'

=== $0 through indir is the indir name argument
args: in.txt
--- in.txt
define(`show', ``$0'')indir(`show')
--- <stdout>
show

=== a macro redefined while collecting its own arguments runs its old body
args: in.txt
--- in.txt
define(`f', `[$1]')f(define(`f', `<$1>')x) f(y)
--- <stdout>
[x] <y>

=== a macro undefined during its own call completes
args: in.txt
--- in.txt
define(`g', `undefine(`g')done $1')g(arg) g
--- <stdout>
done arg g

=== a macro that undefines itself inside its arguments still completes
args: in.txt
--- in.txt
define(`h', `<$1>')h(undefine(`h')in) h
--- <stdout>
<in> h

=== -U removes every definition, -D replaces only the top one
args: -Dx=1 -Ux in.txt
--- in.txt
x
--- <stdout>
x
