String builtins: len, index, substr, translit, regexp, patsubst.

=== len and index
args: in.txt
--- in.txt
len() len(`abc') index(abc) index(abc,) index(abc,d) index(abcabc,c) index(`a b',` ')
--- <stdout>
0 3 0 0 -1 2 1
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `index'

=== substr clamps without overflow and gives nothing out of range
args: in.txt
--- in.txt
substr(hello,1) substr(hello,1,3) [substr(hello,-1)] [substr(hello,5)] [substr(hello,1,0)]
substr(hello,2,1000) substr(hello,2,2147483647) [substr(hello,x)] substr(hello)
--- <stdout>
ello ell [] [] []
llo llo [] hello
--- <stderr>
qz:in.txt:2: non-numeric argument to builtin `substr'
qz:in.txt:2: Warning: too few arguments to builtin `substr'

=== translit maps, deletes and expands ranges
args: in.txt
--- in.txt
translit(hello,l) translit(hello,el,ip) translit(abc,a-c,A-C) translit(abc,c-a,A-C)
translit(`a-b',-) translit(hello,lo,L) translit(hello) translit(,a,b) translit(aab,aa,xy)
translit(hello,a-z,A-Z) translit(abcde,a-c-e,12345) translit(`a-',`-',x)
--- <stdout>
heo hippo ABC CBA
ab heLL hello  xxb
HELLO 12345 ax
--- <stderr>
qz:in.txt:2: Warning: too few arguments to builtin `translit'

=== regexp gives a position or the substituted replacement
args: in.txt
--- in.txt
regexp(abc,b) regexp(abc,x) regexp(abc,`b\(c\)',`[\1]') [regexp(abc,x,y)] regexp(abc)
regexp(`a|b',`a|b') regexp(`xb',`a\|b') regexp(`a{2}',`a{2}') regexp(`yxx',`x+')
regexp(`12',`[[:digit:]]') regexp(`hello world',`\(w\)\(o\)',`\2\1\&')
--- <stdout>
1 -1 [c] [] 0
0 1 0 1
-1 owwo
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `regexp'

=== bad patterns: the two wordings
args: in.txt
--- in.txt
regexp(abc,`\(')patsubst(abc,`\(')dnl
--- <stderr>
qz:in.txt:1: bad regular expression: `\(': Unmatched ( or \(
qz:in.txt:1: bad regular expression `\(': Unmatched ( or \(

=== patsubst replaces every match, empty matches advance
args: in.txt
--- in.txt
patsubst(hello,l) patsubst(abc,,-) patsubst(aaa,`a*',x) patsubst(hello) patsubst(`abc',`b',`[\&]') patsubst(`abc',`b',`[&]')
patsubst(`a
b',`^',`> ')
patsubst(`one two three',`\(\w\)\(\w*\)',`\2\1ay')
--- <stdout>
heo -a-b-c- xx hello a[b]c a[&]c
> a
> b
neoay wotay hreetay
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `patsubst'

=== replacement escapes: \& \0 (warned once) \n missing groups, trailing backslash
args: in.txt
--- in.txt
patsubst(ab,a,`<\0>') patsubst(ab,a,`<\0>') patsubst(ab,`\(a\)',`\2|\\|\x') patsubst(ab,a,`x\')
--- <stdout>
<a>b <a>b |\|xb xb
--- <stderr>
qz:in.txt:1: Warning: \0 will disappear, use \& instead in replacements
qz:in.txt:1: Warning: sub-expression 2 not present
qz:in.txt:1: Warning: trailing \ ignored in replacement

=== a group that did not take part gives nothing
args: in.txt
--- in.txt
regexp(`b',`\(a\)\|b',`[\1]')
--- <stdout>
[]

=== back-references: a subject that cannot match is ruled out without the exponential search
args: '--warn-macro-sequence=\(a*\)\1\1x' in.txt
--- in.txt
define(`double', `define(`s', s`'s)')define(`s', `ab')dnl
double()double()double()double()double()double()double()double()double()double()double()dnl
len(s)
regexp(s, `\(.*\)\1x')
len(patsubst(s, `\(b*\)\1\1x', `y'))
define(`t', s)dnl
regexp(`abcabcx', `\(.*\)\1x', `[\1]') patsubst(`aabaab', `\(a*\)b\1', `<\&>')
define(`u', `aax')dnl
--- <stdout>
4096
-1
4096
[abc] <aabaa><b>
--- <stderr>
qz:in.txt:8: Warning: definition of `u' contains sequence `x'
