Expansion engine and user-macro bodies, driven by -D definitions.

=== names that are not macros are copied, parentheses and all
args: in.txt
--- in.txt
foo(x, y) bar
--- <stdout>
foo(x, y) bar

=== leading white space of arguments is skipped, trailing kept
args: '-Df=[$1][$2]' in.txt
--- in.txt
f( a , 	
 b )
--- <stdout>
[a ][b ]

=== quotes and nested parentheses protect commas
args: '-Df=[$1][$2]' in.txt
--- in.txt
f((a,b),`c,d') f(`(')
--- <stdout>
[(a,b)][c,d] [(][]

=== argument count: bare name, empty parentheses, two empty arguments
args: '-Df=<$#>' in.txt
--- in.txt
f f() f(,) f (x)
--- <stdout>
<0> <1> <2> <0> (x)

=== $* joins arguments, $@ requotes them for the rescan
args: '-Dstar=g($*)' '-Dat=g($@)' '-Dg=[$1]' in.txt
--- in.txt
star(`a,b',c) at(`a,b',c)
--- <stdout>
[a] [a,b]

=== multi-digit references, and -G taking one digit only
args: '-Dm=$10|$1|$007' in.txt
--- in.txt
m(a,b,c,d,e,f,g,h,i,j)
--- <stdout>
j|a|g

=== under -G a reference is one digit
args: -G '-Dm=$10|$1' in.txt
--- in.txt
m(a,b,c,d,e,f,g,h,i,j)
--- <stdout>
a0|a

=== dollar signs that are not references are copied
args: '-Dm=$$1 ${1} $x $- end$' '-Dn=$5$99999999999' in.txt
--- in.txt
m(X) n(a,b)
--- <stdout>
$X ${1} $x $- end$ 

=== $0 is the name as called
args: "-Dm=<\`\$0'>" in.txt
--- in.txt
m
--- <stdout>
<m>

=== arguments inserted verbatim, rescanned with the expansion
args: '-Dm=$1' -Da=b -Db=c in.txt
--- in.txt
m(`$1') m(a) a
--- <stdout>
$1 c c

=== end of input inside an argument list is located at the unfinished argument
args: -Df=x in.txt
status: 1
--- in.txt
a
f(b,
c
--- <stdout>
a
--- <stderr>
qz:in.txt:2: ERROR: end of file in argument list

=== unbalanced parentheses inside an argument never close it
args: -Df=x in.txt
status: 1
--- in.txt
f((a)
--- <stderr>
qz:in.txt:1: ERROR: end of file in argument list

=== argument text between names and delimiters keeps its lines, comments and changed delimiters
args: in.txt
--- in.txt
define(`f', `[$1|$2]')dnl
f(1 + 2
 * 3, -4 # c, d
) __line__
f(12
34, 5 index(a)) __line__
changecom(` ')f(1 2, 3)changecom(`1')f(a1b, 21 x
)changecom`'changequote(`+', `-')f(1+2,3-, 4)changequote`'
f(x-1+y, 9 (8, 7) 6)__line__
--- <stdout>
[1 + 2
 * 3|-4 # c, d
] 4
[12
34|5 0] 6
[1 2, 3)changecom(`1')f(a1b, 21 x
|][12,3|4]
[x-1+y|9 (8, 7) 6]9
--- <stderr>
qz:in.txt:6: Warning: too few arguments to builtin `index'

=== -D forms: bare name, empty value, value with equals signs, empty name
args: '-Da' '-Db=' '-Dc=B=C' '-D=x' '-Dd=<a|b|c>' in.txt
--- in.txt
d
--- <stdout>
<||B=C>

=== -U and -D act in command-line order
args: -Ufoo -Dfoo=1 a -Dfoo=2 b -Ufoo a
--- a
foo
--- b
foo
--- <stdout>
1
2
foo

=== the nesting limit counts calls inside arguments
args: -L2 '-Df=<$1>' in.txt
status: 1
--- in.txt
f(f(x))
f(f(f(x)))
--- <stdout>
<<x>>
--- <stderr>
qz:in.txt:2: recursion limit of 2 exceeded, use -L<N> to change it

=== recursion through rescanning is not nesting
args: -L1 '-Df=g' '-Dg=h' '-Dh=done' in.txt
--- in.txt
f
--- <stdout>
done

=== runaway nesting with no limit ends in a stack overflow
args: '-Df=f(f($1))' in.txt
status: 1
--- in.txt
f(x)
--- <stderr>
qz: stack overflow

=== runaway nesting with the default limit when -L1024 is given
args: -L1024 '-Df=f(f($1))' in.txt
status: 1
--- in.txt
f(x)
--- <stderr>
qz:in.txt:1: recursion limit of 1024 exceeded, use -L<N> to change it
