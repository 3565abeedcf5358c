eval, incr and decr as builtins: radix, width, messages with their
locations, exit status; and the classic loop macros built on them.

=== radix and width
args: in.txt
--- in.txt
eval(10,16,4) eval(-5,10,3) eval(10,2,8) eval(0,10,0) eval(0,1) [eval(0,1,0)] eval(-3,1,5)
eval(1,,5) eval(255,36) eval(-2147483648,16) eval(-4,1)
--- <stdout>
000a -005 00001010 0 0 [] -00111
00001 73 -80000000 -1111

=== radix and width errors stop before the expression is evaluated
args: in.txt
--- in.txt
[eval(1/0,37)] [eval(1,0)] [eval(1,10,-1)] [eval(1,x)] [eval(1,10,)]
--- <stdout>
[] [] [] [] [1]
--- <stderr>
qz:in.txt:1: radix 37 in builtin `eval' out of range
qz:in.txt:1: radix 0 in builtin `eval' out of range
qz:in.txt:1: negative width to builtin `eval'
qz:in.txt:1: non-numeric argument to builtin `eval'
qz:in.txt:1: empty string treated as 0 in builtin `eval'

=== expression errors are warnings located at the call; the whole text is shown
args: in.txt
--- in.txt
[eval(`1 +
2 +')] [eval()] [eval(`  ')] eval(1 = 1)
--- <stdout>
[] [0] [] 1
--- <stderr>
qz:in.txt:1: bad expression in eval: 1 +
2 +
qz:in.txt:2: empty string treated as 0 in builtin `eval'
qz:in.txt:2: bad expression in eval:   
qz:in.txt:2: Warning: recommend ==, not =, for equality operator

=== an invalid operator makes the exit status 1
args: in.txt
status: 1
--- in.txt
[eval(1 += 2)] done
--- <stdout>
[] done
--- <stderr>
qz:in.txt:1: invalid operator in eval: 1 += 2

=== incr and decr wrap; their arguments follow the numeric rules
args: in.txt
--- in.txt
incr(2147483647) decr(-2147483648) incr(` 4') [incr(x)] decr(1)
--- <stdout>
-2147483648 2147483647 5 [] 0
--- <stderr>
qz:in.txt:1: leading whitespace ignored in builtin `incr'
qz:in.txt:1: non-numeric argument to builtin `incr'

=== a forloop built from pushdef, ifelse and incr
args: in.txt
--- in.txt
define(`forloop', `pushdef(`$1', `$2')_forloop($@)popdef(`$1')')dnl
define(`_forloop',
       `$4`'ifelse($1, `$3', `', `define(`$1', incr($1))$0($@)')')dnl
forloop(`i', 1, 5, `i ')
forloop(`i', 1, 3, `forloop(`j', 1, 3, `(i,j)')')
--- <stdout>
1 2 3 4 5 
(1,1)(1,2)(1,3)(2,1)(2,2)(2,3)(3,1)(3,2)(3,3)

=== a foreach over a list with shift and $@
args: in.txt
--- in.txt
define(`foreach', `pushdef(`$1')_foreach($@)popdef(`$1')')dnl
define(`_arg1', `$1')dnl
define(`_foreach', `ifelse(`$2', `()', `',
  `define(`$1', _arg1$2)$3`'$0(`$1', (shift$2), `$3')')')dnl
foreach(`x', `(a, b, c)', `[x]')
foreach(`x', `(1, 2)', `<x>')
--- <stdout>
[a][b][c]
<1><2>

=== format through the builtin, and its count check
args: in.txt
--- in.txt
format(`%s=%05.1f|%-4d|', pi, 3.14159, 7) format(`%d%%', 50)
--- <stdout>
pi=003.1|7   | 50%

=== a field longer than the largest int gives nothing, decided before formatting; its argument is still read
args: in.txt
--- in.txt
[format(`%2147483648d', 1)][format(`%-2147483648s|', `x')][format(`%2147483648d', `x')]
[format(`%.2147483647f', 1)][format(`%.2147483646e', 1)][format(`%.2147483642a', 1)]
[format(`%.2147483647f', `inf')][format(`%.2147483647e', `nan')][format(`%.5f|%.3e', 2, 3)]
--- <stdout>
[][|][]
[][][]
[inf][nan][2.00000|3.000e+00]
--- <stderr>
qz:in.txt:1: non-numeric argument x

=== precisions beyond a double's digits: %g drops the zeros, the others get them without a huge buffer
args: in.txt
--- in.txt
[format(`%.2147483647g', 1)][format(`%#.2147483647g', 1)][format(`%.999999999G', `0.5')]
len(format(`%.3000000f', `0.5')) len(format(`%-3000010.3000000e', -1)) substr(format(`%01210.1200a', -1), 0, 10)
--- <stdout>
[1][][0.5]
3000002 3000010 -0x001.000

=== absurdly deep parentheses end in the stack-overflow message at worst
sh: awk 'BEGIN { printf "eval(" ; for (i = 0; i < 3000000; i++) printf "("; printf "1"; for (i = 0; i < 3000000; i++) printf ")"; print ")" }' > deep.txt; qz deep.txt
status: 1
--- <stderr>
qz: stack overflow
