Token scanner under the default delimiters: quoted strings, comments,
names, single characters, NUL bytes and unterminated tokens.

=== quoted strings lose one level of quotes, nested pairs stay
args: in.txt
--- in.txt
`a' `a`b'c' `' ``''
--- <stdout>
a a`b'c  `'

=== comments are copied whole and not expanded; quotes in them are plain
args: -Dfoo=X in.txt
--- in.txt
foo # foo `bar
foo `#' foo
--- <stdout>
X # foo `bar
X # X

=== names are ASCII letters, digits and underscores; other bytes stand alone
args: -Da=A -Da_1b=W -D_=U in.txt
--- in.txt esc
1a a_1b _ a\xe9a \xffa
--- <stdout> esc
1A W U A\xe9A \xffA

=== a NUL byte outside quotes vanishes; inside a quoted string it cuts the text
args: in.txt
--- in.txt esc
a\0b `x\0y' c
--- <stdout>
ab x c

=== an unterminated string is fatal, located at its start
args: in.txt
status: 1
--- in.txt
line one
`open
more
--- <stdout>
line one
--- <stderr>
qz:in.txt:2: ERROR: end of file in string

=== an unterminated comment is fatal, located at its start
args: in.txt
status: 1
--- in.txt noeol
text
# no end
--- <stdout>
text
--- <stderr>
qz:in.txt:2: ERROR: end of file in comment

=== a quoted string spanning lines keeps its line feeds
args: -Dx=X in.txt
--- in.txt
`a
x
b' x
--- <stdout>
a
x
b X

=== a begin-comment that starts with a letter takes precedence over names
args: in.txt
--- in.txt
define(`x', `X')changecom(`rem')rem x is not expanded
x remark x
--- <stdout>
rem x is not expanded
X remark x

=== line numbers and macro calls stay right across many blocks of plain text
--- <sh>
awk 'BEGIN { for (i = 1; i <= 40000; i++) print i }' | sed 's/$/ plain words, and more_words2 to skip/' > text.qz
printf 'm __line__\nx\n\n\n__line__ errprint(__line__)\n' >> text.qz
printf 'define(`m'"'"', `[M]'"'"')' > def.qz
qz def.qz text.qz | tail -6
qz -s def.qz text.qz | tail -3
--- <stdout>
40000 plain words, and more_words2 to skip
[M] 40001
x


40005 


40005 
--- <stderr> noeol
4000540005
