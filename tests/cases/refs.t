Arguments passed on by $@ and shift: wherever their text is read it is
exactly the text they stand for.

=== @common
--- lib.qz
define(`q', `$@')dnl
define(`cnt', `$#')dnl
define(`show', `[$#]ifelse(`$#', `0', , `<$1>ifelse(`$#', `1', , `show(shift($@))')')')dnl

=== $@ that reaches the output reads as the quoted arguments, rescanned
args: lib.qz in.txt
--- in.txt
q(a, b,c ,d,e,f,g,h,i,j)
`'q(`a,b', ``c'', `(', `)', `#', 5, 6, 7, 8)
--- <stdout>
a,b,c ,d,e,f,g,h,i,j
a,b,`c',(,),#,5,6,7,8

=== builtins read the text: len, index, substr, translit, define
args: lib.qz in.txt
--- in.txt
define(`m', `len(`$@')|index(`$@', `c')|substr(`$@', 2, 5)|translit(`$@', `,', `;')')dnl
m(a,b,c,d,e,f,g,h,i)
define(`keep', `define(`saved', `$@')')keep(a,b,c,d,e,f,g,h,i)defn(`saved')
--- <stdout>
35|9|',b|a;b;c;d;e;f;g;h;i
`a',`b',`c',`d',`e',`f',`g',`h',`i'

=== ifelse compares the text of quoted $@ and hands back the chosen argument
args: lib.qz in.txt
--- in.txt
define(`is', `ifelse(`$@', `a,b,c,d,e,f,g,h', `same', `other:$@')')dnl
is(a,b,c,d,e,f,g,h) is(a,b,c,d,e,f,g,h,i)
define(`pick', `ifelse(`$1', `x', `[$@]', `$1', `y', `{shift($@)}', `none')')dnl
pick(x,1,2,3,4,5,6,7,8) pick(y,1,2,3,4,5,6,7,8) pick(z,1,2,3,4,5,6,7,8)
--- <stdout>
other:a,b,c,d,e,f,g,h other:a,b,c,d,e,f,g,h,i
[x,1,2,3,4,5,6,7,8] {1,2,3,4,5,6,7,8} none

=== changequote and changecom between an expansion and its use
args: lib.qz in.txt
--- in.txt
define(`cq', `changequote([,])$@')define(`cc', `changecom(`,', `,')cnt($@)changecom(`#')')dnl
cq(a,b,c,d,e,f,g,h,i)
[]changequote(`,')dnl
cc(a,b,c,d,e,f,g,h,i)
--- <stdout>
`a',`b',`c',`d',`e',`f',`g',`h',`i'
1

=== other quotes: single bytes keep references, longer ones give text
args: lib.qz in.txt
--- in.txt
define(`first', `$1')define(`use', `cnt($@):first($@):cnt(shift($@))')dnl
use(a,b,c,d,e,f,g,h,i)
changequote([,])use([a,b],[c],d,e,f,g,h,i,j)
changequote(<<,>>)use(<<a,b>>,c,d,e,f,g,h,i,j)
changequote`'dnl
--- <stdout>
9:a:8
9:a,b:8
9:a,b:8

=== a reference forming part of an argument joins the text around it
args: lib.qz in.txt
--- in.txt
define(`part', `show(x$@y)')define(`mid', `show(<$@>, z)')define(`twice', `show($@$@)')dnl
part(a,b,c,d,e,f,g,h,i)
mid(a,b,c,d,e,f,g,h,i)
twice(a,b,c,d,e,f,g,h,i)
--- <stdout>
[9]<xa>[8]<b>[7]<c>[6]<d>[5]<e>[4]<f>[3]<g>[2]<h>[1]<iy>
[10]<<a>[9]<b>[8]<c>[7]<d>[6]<e>[5]<f>[4]<g>[3]<h>[2]<i>>[1]<z>
[17]<a>[16]<b>[15]<c>[14]<d>[13]<e>[12]<f>[11]<g>[10]<h>[9]<ia>[8]<b>[7]<c>[6]<d>[5]<e>[4]<f>[3]<g>[2]<h>[1]<i>

=== a reference inside parentheses of an argument is text
args: lib.qz in.txt
--- in.txt
define(`par', `show((($@)))')par(a,b,c,d,e,f,g,h,i)
--- <stdout>
[1]<((a,b,c,d,e,f,g,h,i))>

=== empty arguments and nested quotes pass through unchanged
args: lib.qz in.txt
--- in.txt
define(`fwd', `show($@)')dnl
fwd(,,,,,,,,,)
fwd(`', ``'', ```x''', `a`b'c', `(', `,', `#', h, i)
--- <stdout>
[10]<>[9]<>[8]<>[7]<>[6]<>[5]<>[4]<>[3]<>[2]<>[1]<>
[9]<>[8]<>[7]<`x'>[6]<abc>[5]<(>[4]<,>[3]<#>ifelse(`3', `1', , `show(shift(`#',`h',`i'))')

=== arguments that do not read back as they stand: an unmatched quote
args: lib.qz in.txt
--- in.txt
define(`first', `$1')define(`fwd', `cnt($@):first($@):first(`$@')')dnl
changequote([,])fwd([a'b], c, d, e, f, g, h, i, j[]changequote)
--- <stdout>
9:ab':ab

=== builtin references among the arguments become empty for user macros
args: lib.qz in.txt
--- in.txt
define(`fwd', `show($@)')define(`def', `define($@)')dnl
fwd(defn(`len'), a, b, c, d, e, f, g, h)
def(`x', defn(`len'))x(abc)|
define(`y', defn(`len'))y(abc)
--- <stdout>
[9]<>[8]<a>[7]<b>[6]<c>[5]<d>[4]<e>[3]<f>[2]<g>[1]<h>
|
3

=== $# after shifting the last argument
args: lib.qz in.txt
--- in.txt
cnt(shift(a)) cnt(shift(shift(a, b))) cnt(shift($@)) shift(a)|
define(`sh3', `cnt(shift(shift(shift($@))))')sh3(1,2,3,4,5,6,7,8,9) sh3(1,2,3)
--- <stdout>
1 1 1 |
6 1

=== foreach over shift(shift(shift($@))), with its trace of arguments and expansions
args: -daeq lib.qz in.txt
--- in.txt
define(`foreach', `pushdef(`$1')_foreach($@)popdef(`$1')')dnl
define(`_foreach', `define(`$1', `$3')$2`'ifelse(`$#', `3', `', `$0(`$1', `$2', shift(shift(shift($@))))')')dnl
foreach(`x', `<x>', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)
traceon(`_foreach', `shift')foreach(`x', `<x>', 1, 2, 3, 4, 5, 6, 7, 8, 9)
--- <stdout>
<1><2><3><4><5><6><7><8><9><10>
<1><2><3><4><5><6><7><8><9>
--- <stderr>
qztrace: -1- _foreach(`x', `<x>', `1', `2', `3', `4', `5', `6', `7', `8', `9') -> `define(`x', `1')<x>`'ifelse(`11', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`1',`2',`3',`4',`5',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `1', `2', `3', `4', `5', `6', `7', `8', `9') -> ``<x>',`1',`2',`3',`4',`5',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `1', `2', `3', `4', `5', `6', `7', `8', `9') -> ``1',`2',`3',`4',`5',`6',`7',`8',`9''
qztrace: -2- shift(`1', `2', `3', `4', `5', `6', `7', `8', `9') -> ``2',`3',`4',`5',`6',`7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `2', `3', `4', `5', `6', `7', `8', `9') -> `define(`x', `2')<x>`'ifelse(`10', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`2',`3',`4',`5',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `2', `3', `4', `5', `6', `7', `8', `9') -> ``<x>',`2',`3',`4',`5',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `2', `3', `4', `5', `6', `7', `8', `9') -> ``2',`3',`4',`5',`6',`7',`8',`9''
qztrace: -2- shift(`2', `3', `4', `5', `6', `7', `8', `9') -> ``3',`4',`5',`6',`7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `3', `4', `5', `6', `7', `8', `9') -> `define(`x', `3')<x>`'ifelse(`9', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`3',`4',`5',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `3', `4', `5', `6', `7', `8', `9') -> ``<x>',`3',`4',`5',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `3', `4', `5', `6', `7', `8', `9') -> ``3',`4',`5',`6',`7',`8',`9''
qztrace: -2- shift(`3', `4', `5', `6', `7', `8', `9') -> ``4',`5',`6',`7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `4', `5', `6', `7', `8', `9') -> `define(`x', `4')<x>`'ifelse(`8', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`4',`5',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `4', `5', `6', `7', `8', `9') -> ``<x>',`4',`5',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `4', `5', `6', `7', `8', `9') -> ``4',`5',`6',`7',`8',`9''
qztrace: -2- shift(`4', `5', `6', `7', `8', `9') -> ``5',`6',`7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `5', `6', `7', `8', `9') -> `define(`x', `5')<x>`'ifelse(`7', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`5',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `5', `6', `7', `8', `9') -> ``<x>',`5',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `5', `6', `7', `8', `9') -> ``5',`6',`7',`8',`9''
qztrace: -2- shift(`5', `6', `7', `8', `9') -> ``6',`7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `6', `7', `8', `9') -> `define(`x', `6')<x>`'ifelse(`6', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`6',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `6', `7', `8', `9') -> ``<x>',`6',`7',`8',`9''
qztrace: -3- shift(`<x>', `6', `7', `8', `9') -> ``6',`7',`8',`9''
qztrace: -2- shift(`6', `7', `8', `9') -> ``7',`8',`9''
qztrace: -1- _foreach(`x', `<x>', `7', `8', `9') -> `define(`x', `7')<x>`'ifelse(`5', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`7',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `7', `8', `9') -> ``<x>',`7',`8',`9''
qztrace: -3- shift(`<x>', `7', `8', `9') -> ``7',`8',`9''
qztrace: -2- shift(`7', `8', `9') -> ``8',`9''
qztrace: -1- _foreach(`x', `<x>', `8', `9') -> `define(`x', `8')<x>`'ifelse(`4', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`8',`9'))))')'
qztrace: -4- shift(`x', `<x>', `8', `9') -> ``<x>',`8',`9''
qztrace: -3- shift(`<x>', `8', `9') -> ``8',`9''
qztrace: -2- shift(`8', `9') -> ``9''
qztrace: -1- _foreach(`x', `<x>', `9') -> `define(`x', `9')<x>`'ifelse(`3', `3', `', `_foreach(`x', `<x>', shift(shift(shift(`x',`<x>',`9'))))')'

=== -l cuts traced arguments and expansions holding references
args: -daeq -l12 lib.qz in.txt
--- in.txt
define(`fwd', `cnt($@)')traceon(`fwd', `cnt')fwd(a,b,c,d,e,f,g,h,i)
--- <stdout>
9
--- <stderr>
qztrace: -1- fwd(`a', `b', `c', `d', `e', `f', `g', `h', `i') -> `cnt(`a',`b',...'
qztrace: -1- cnt(`a', `b', `c', `d', `e', `f', `g', `h', `i') -> `9'

=== a traced ifelse and shift see the text of their arguments
args: -dae lib.qz in.txt
--- in.txt
define(`t', `ifelse(`1', `1', `shift($@)')')traceon(`ifelse', `shift')t(a,b,c,d,e,f,g,h,i)
--- <stdout>
b,c,d,e,f,g,h,i
--- <stderr>
qztrace: -1- ifelse(1, 1, shift(`a',`b',`c',`d',`e',`f',`g',`h',`i')) -> shift(`a',`b',`c',`d',`e',`f',`g',`h',`i')
qztrace: -1- shift(a, b, c, d, e, f, g, h, i) -> `b',`c',`d',`e',`f',`g',`h',`i'

=== diversions keep the text of a reference
args: lib.qz in.txt
--- in.txt
define(`fwd', `divert(1)show($@)divert(2)$@divert')fwd(a,b,c,d,e,f,g,h,i)
undivert(2)
undivert(1)
--- <stdout>

a,b,c,d,e,f,g,h,i
[9]<a>[8]<b>[7]<c>[6]<d>[5]<e>[4]<f>[3]<g>[2]<h>[1]<i>

=== synchronisation lines around references spanning lines
args: -s lib.qz in.txt
--- in.txt
define(`fwd', `show($@)')fwd(a,
b,`c
d',e,f,g,h,
i,j)
x
--- <stdout>
#line 1 "in.txt"
[9]<a>[8]<b>[7]<c
#line 1
d>[6]<e>[5]<f>[4]<g>[3]<h>[2]<i>[1]<j>
#line 5
x

=== a definition made from a reference is saved in a frozen file as text
sh: qz -F f.frz lib.qz && qz -R f.frz use.qz
--- lib.qz
define(`keep', `define(`saved', `$@')define(`s2', `shift($@)')')keep(a,b,c,d,e,f,g,h,i)dnl
--- use.qz
defn(`saved')|defn(`s2')|s2
--- <stdout>
`a',`b',`c',`d',`e',`f',`g',`h',`i'|shift(`a',`b',`c',`d',`e',`f',`g',`h',`i')|b,c,d,e,f,g,h,i

=== a reference inside a comment, and comments inside arguments
args: lib.qz in.txt
--- in.txt
define(`fwd', `cnt($@)# $@
$@')fwd(a,b,`#',d,e,f,g,h,i)
--- <stdout>
9# `a',`b',`#',`d',`e',`f',`g',`h',`i'
a,b,#,d,e,f,g,h,i

=== a reference left unfinished by the end of input
args: lib.qz in.txt
status: 1
--- in.txt
define(`open', `show($@')open(a,b,c,d,e,f,g,h,i)
--- <stderr>
qz:in.txt:1: ERROR: end of file in argument list
