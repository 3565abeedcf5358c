Flow, input and output builtins: include, sinclude, undivert of files,
dnl, shift, changequote, changecom, errprint, __file__, __line__,
__program__, qzexit, qzwrap.

=== include expands the file; undivert of the same file copies it unexpanded
args: in.txt
--- in.txt
define(`X', `ex')include(`inc.txt')undivert(`inc.txt')done
--- inc.txt
X here
--- <stdout>
ex here
X here
done

=== include of a missing file warns and sets the exit status; sinclude is silent
args: in.txt
status: 1
--- in.txt
a include(`missing') b sinclude(`missing') c
--- <stdout>
a  b  c
--- <stderr>
qz:in.txt:1: cannot open `missing': No such file or directory

=== include searches the include path; the file keeps the name found
args: -I inc in.txt
--- in.txt
include(`defs.txt')dnl
--- inc/defs.txt
__file__:__line__
--- <stdout>
inc/defs.txt:1


=== text after an include on the same line stays on that line
args: in.txt
--- in.txt
include(`inc.txt')__line__
__line__
--- inc.txt
inner
--- <stdout>
inner
1
2

=== undivert with a file name: leading space, digits with letters, missing, under -G
args: in.txt
--- in.txt
undivert(` 1')undivert(`1x')undivert(`nope')
--- 1x
file 1x
--- <stdout>
file 1x

--- <stderr>
qz:in.txt:1: cannot undivert ` 1': No such file or directory
qz:in.txt:1: cannot undivert `nope': No such file or directory

=== undivert of a name under -G is a non-numeric argument
args: -G in.txt
--- in.txt
undivert(`1x')dnl
--- 1x
file 1x
--- <stderr>
qz:in.txt:1: non-numeric argument to builtin `undivert'

=== undivert() with an empty argument is diversion 0, not all
args: in.txt
--- in.txt
divert(1)one
divert(0)undivert()here
--- <stdout>
here
one

=== dnl deletes to the end of the line; at the very end it warns once
args: in.txt
--- in.txt noeol
a dnl gone
b dnl(x) also gone
c dnl
--- <stdout> noeol
a b c 
--- <stderr>
qz:in.txt:2: Warning: excess arguments to builtin `dnl' ignored
qz:in.txt:3: Warning: end of file treated as newline

=== shift requotes the rest, with the quotes in force
args: in.txt
--- in.txt
[shift(a)] [shift(a,b,c)] define(`show', `[$1]')show(shift(a,`b,c',d))
changequote([,])define([show],[<$1>])show(shift(a,[b,c]))
--- <stdout>
[] [b,c] [b,c]
<b,c>

=== changequote and changecom
args: in.txt
--- in.txt
define(`x', X)changequote([,])[[x]] [x] changequote`'`x' changequote(<<,>>)<<a>b>> <x
changecom(/*,*/)/* x */ /x changecom # x
changecom(#)changequote(,)`x' changequote
--- <stdout>
[x] x x a>b <X
/* x */ /X  # X
`X' 

=== errprint joins its arguments with a space and adds nothing
args: in.txt
--- in.txt
errprint(`one', `two')errprint(`
')out
--- <stdout>
out
--- <stderr>
one two

=== __file__, __line__ and __program__
args: in.txt
--- in.txt
__line__
__line__ __file__ __program__
--- <stdout>
1
2 in.txt qz

=== qzexit ends at once without the diversions or the wrap-up text
args: in.txt
status: 3
--- in.txt
a
divert(1)lost
divert(0)qzwrap(`lost')qzexit(3)not read
--- <stdout>
a

=== qzexit statuses: out of range, no argument after an error, non-numeric
args: in.txt
status: 1
--- in.txt
qzexit(256)
--- <stderr>
qz:in.txt:1: exit status out of range: `256'

=== qzexit without argument keeps an earlier failing status
args: in.txt
status: 1
--- in.txt
include(`missing')qzexit
--- <stderr>
qz:in.txt:1: cannot open `missing': No such file or directory

=== qzexit with a bad number exits with 1
args: in.txt
status: 1
--- in.txt
qzexit(x)
--- <stderr>
qz:in.txt:1: non-numeric argument to builtin `qzexit'

=== qzexit(-1) is out of range
args: in.txt
status: 1
--- in.txt
qzexit(-1)
--- <stderr>
qz:in.txt:1: exit status out of range: `-1'

=== qzwrap texts come last in first out, later passes after
args: in.txt
--- in.txt
qzwrap(`first
')qzwrap(`second
', `joined
')qzwrap(`qzwrap(`third pass
')second pass
')text
--- <stdout>
text
second pass
second
 joined
first
third pass

=== qzwrap under -G keeps only its first argument
args: -G in.txt
--- in.txt
qzwrap(`a', `b')dnl
--- <stdout> noeol
a

=== a warning in wrap-up text carries the location of the qzwrap call
args: in.txt
--- in.txt
x
qzwrap(`divert(x)')dnl
--- <stdout>
x
--- <stderr>
qz:in.txt:2: non-numeric argument to builtin `divert'

=== a warning after all input has no location
args: in.txt
status: 1
--- in.txt
qzwrap(`include(`missing')')dnl
--- <stderr>
qz:in.txt:1: cannot open `missing': No such file or directory
