Synchronisation lines (-s).

=== a file starts with the long form, consecutive lines need nothing
args: -s in.txt
--- in.txt
one
two
--- <stdout>
#line 1 "in.txt"
one
two

=== standard input is named stdin
args: -s
--- <stdin>
one
--- <stdout>
#line 1 "stdin"
one

=== -s applies from its place in the command line on
args: a -s b
--- a
in a
--- b
in b
--- <stdout>
in a
#line 1 "b"
in b

=== a call spanning lines: the next output line gets the short form
args: -s -Df=x in.txt
--- in.txt
f(
1)
next
--- <stdout>
#line 1 "in.txt"
x
#line 3
next

=== every line after the first of a multi-line expansion repeats the call's line

sh: exec qz -s "-Df=$(printf 'a\nb\nc')" in.txt
--- in.txt
first
f
last
--- <stdout>
#line 1 "in.txt"
first
a
#line 2
b
#line 2
c
last

=== a quoted string spanning lines is not interrupted
args: -s in.txt
--- in.txt
`a
b
c'
d
--- <stdout>
#line 1 "in.txt"
a
b
c
d
