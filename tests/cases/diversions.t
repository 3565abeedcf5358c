Diversions: order at the end, discarding, undiverting into another
diversion, spilling past the memory budget, and sync-line resets.

=== @common
--- defs.qz < ../fixtures/doubling.qz

=== diversions come out in ascending order at the end, the current one included
args: in.txt
--- in.txt
divert(3)three
divert(1)one
divert(2)two
divert(0)zero
divert(5)five
--- <stdout>
zero
one
two
three
five

=== a negative diversion discards; undivert while discarding deletes
args: in.txt
--- in.txt
divert(2)two
divert(-1)gone undivert(2)
divert(0)divnum undivert(2)end
--- <stdout>
0 end

=== undivert of the current, 0, negative or unknown diversions does nothing
args: in.txt
--- in.txt
divert(1)one
undivert(1)undivert(0)undivert(-3)undivert(9)divert(0)here
--- <stdout>
here
one


=== undiverting into another diversion moves the data
args: in.txt
--- in.txt
divert(1)one
divert(2)undivert(1)two
divert(3)x
undivert(2)divert(0)undivert(1)[undivert(3)]
--- <stdout>
[x
one
two
]

=== a diversion number reused after an undivert starts afresh
args: in.txt
--- in.txt
divert(1)a
divert(0)undivert(1)divert(1)b
divert`'dnl
--- <stdout>
a
b

=== past the budget, diversions spill to files; output is byte-identical
sh: qz big.qz > a && qz plain.qz > b && cmp a b && wc -c < a
--- big.qz
include(`defs.qz')divert(1)d17
divert(2)d16
divert(1)more
divert(3)small
divert(0)undivert(3)end
--- plain.qz
include(`defs.qz')small
end
d17
more
d16
--- <stdout>
983057

=== a spilled diversion moves into an empty one and is copied into a full one
sh: qz big.qz > a && qz plain.qz > b && cmp a b && wc -c < a
--- big.qz
include(`defs.qz')divert(1)d17
divert(2)undivert(1)two
divert(3)three
undivert(2)divert(4)d17
divert(0)undivert(4)undivert(3)
--- plain.qz
include(`defs.qz')d17
three
d17
two

--- <stdout>
1310733

=== spilling a diversion other than the current one
sh: qz big.qz > a && qz plain.qz > b && cmp a b && wc -c < a
--- big.qz
include(`defs.qz')divert(1)d15 d15 d15
divert(2)d14
d14
d14
divert(0)end
--- plain.qz
include(`defs.qz')end
d15 d15 d15
d14
d14
d14
--- <stdout>
737290

=== with -s, diversions get their own synchronisation lines
args: -s in.txt
--- in.txt
divert(1)dnl
one
divert(0)dnl
zero
undivert(1)dnl
after
--- <stdout>
#line 4 "in.txt"
zero
#line 2 "in.txt"
one
#line 6 "in.txt"
after

=== past the budget the largest diversion spills: the current one on a tie, else the lowest number
--- <sh>
awk -f gen.awk > in.qz
qz in.qz | grep -v xxxx
--- gen.awk
BEGIN { line = sprintf("%99s", ""); gsub(/ /, "x", line)
  n[1] = 900; n[2] = 1500; n[3] = 1500; n[4] = 700; n[5] = 1200; n[6] = 300
  for (d = 1; d <= 6; d++) {
    printf "divert(%d)", d
    for (i = 0; i < n[d]; i++) print line
    printf "divert(-1)syscmd(`ls \"$TMPDIR\"/qz-*/ 2>/dev/null | tr \"\\n\" \" \"; echo')\n"
  }
  print "divert(0)dnl" }
--- <stdout>


qz-3 
qz-3 
qz-2 qz-3 
qz-2 qz-3 
