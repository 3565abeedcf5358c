--macro-profile and --macro-flamegraph: every call from the reading of its
name to the pushing back of its expansion, calls read in its arguments
being its children. Counts, bytes, nesting and chains are exact; times are
checked for what must hold of them whatever the machine.

=== @common
--- lib.qz
define(`f', `[$1]')dnl
define(`g', `f($1)f($1)')dnl
define(`all', `$@')dnl
define(`pass', `all($@)')dnl
--- in.txt
f(f(a))g(b)all(x,`y') pass(`p',q)
--- times.awk
# Each time replaced by T once checked: a number with three decimals, self
# at most total; the rows' self times add up to the sum given as -v sum (or
# else to at least 0).
BEGIN { FS = OFS = "\t" }
NR == 1 { print; next }
{
  if ($3 !~ /^[0-9]+\.[0-9][0-9][0-9]$/ || $4 !~ /^[0-9]+\.[0-9][0-9][0-9]$/) print "bad time: " $0
  if ($4 + 0 > $3 + 0) print "self above total: " $0
  if ($1 != "(outside)" && NR > 2 && $4 + 0 > last + 0) print "not sorted by self time: " $0
  last = $4; total += $4
  $3 = $4 = "T"; print
}

=== the table: calls, bytes (references written out) and deepest nesting per name as called; sorted by self time, then the time outside any call
--- <sh>
qz --macro-profile=p.tsv lib.qz in.txt && awk -f times.awk p.tsv > checked
head -1 checked; tail -1 checked; sed '1d;$d' checked | sort
--- <stdout>
[[a]][b][b]x,y p,q
macro	calls	total_us	self_us	bytes	max_depth
(outside)	0	T	T	0	0
all	2	T	T	14	1
define	4	T	T	0	1
dnl	4	T	T	0	1
f	4	T	T	14	2
g	1	T	T	8	1
pass	1	T	T	12	1

=== folded stacks: one line per distinct chain, outermost first, in order of the chains, with its self time in microseconds
sh: qz --macro-flamegraph=fg.txt -P lib.qz in.txt > /dev/null; sed 's/ [0-9][0-9]*$/ N/' fg.txt
--- lib.qz
qz_define(`f', `[$1]')qz_dnl
qz_define(`g', `f(`$1')f(`$1')')qz_dnl
--- in.txt
f(f(a))g(f(b))g(g(c))
--- <stdout>
f N
f;f N
g N
g;f N
g;g N
qz_define N
qz_dnl N

=== the times: a call holds its children, self is total less the children, the rows add up to the run
--- <sh>
printf 'define(`slow'"'"', `$1'"'"')slow(syscmd(`sleep 1'"'"'))slow(x)' > sleep.qz
qz --macro-profile=p.tsv --macro-flamegraph=fg.txt sleep.qz
echo
awk -f times.awk p.tsv
awk -F '\t' 'NR > 1 { t[$1] = $3; s[$1] = $4; sum += $4 }
  END { print (s["syscmd"] >= 1000000), (t["slow"] >= t["syscmd"]), (s["slow"] <= t["slow"] - t["syscmd"] + 0.002),
        (sum >= 1000000 && sum < 3000000) }' p.tsv
awk '{ sum += $2 } $1 == "slow;syscmd" { print ($2 >= 1000000) } END { print (sum >= 1000000 && sum < 3000000) }' fg.txt
--- <stdout>
x
macro	calls	total_us	self_us	bytes	max_depth
syscmd	1	T	T	0	2
{{*}}
{{*}}
(outside)	0	T	T	0	0
1 1 1 1
1
1

=== calls still open when the run ends are closed then: qzexit, a fatal error
--- <sh>
printf 'define(`f'"'"', `$1'"'"')f(f(qzexit(3)))' > exit.qz
qz --macro-profile=p.tsv exit.qz; echo "status $?"
awk -f times.awk p.tsv | sed 1d | sort
printf 'define(`f'"'"', `$1'"'"')f(f(' > eof.qz
qz --macro-flamegraph=fg.txt eof.qz; echo "status $?"
sed 's/ [0-9][0-9]*$/ N/' fg.txt
--- <stdout>
status 3
(outside)	0	T	T	0	0
define	1	T	T	0	1
f	2	T	T	0	2
qzexit	1	T	T	0	3
status 1
define N
f N
f;f N
--- <stderr>
qz:eof.qz:1: ERROR: end of file in argument list

=== a profile that cannot be written: reported, the status is 1, the output whole, the other file written
sh: qz --macro-profile=no/such/p.tsv --macro-flamegraph=fg.txt lib.qz in.txt; echo "status $?"; sed 's/ [0-9][0-9]*$/ N/' fg.txt | head -2
--- <stdout>
[[a]][b][b]x,y p,q
status 1
all N
define N
--- <stderr>
qz: cannot write `no/such/p.tsv': No such file or directory

=== the chains are the frames --backtrace lists: a call read in an argument is a child, one read in a rescanned expansion is not
--- bt.qz
define(`f', `$1')define(`g', `errprint(`in g')')f(g(errprint(`x')))g
--- <sh>
qz --backtrace --macro-flamegraph=fg.txt bt.qz 2>&1; sed 's/ [0-9][0-9]*$//' fg.txt
--- <stdout>
x
qz:bt.qz:1: in expansion of `errprint'
qz:bt.qz:1: in expansion of `g'
qz:bt.qz:1: in expansion of `f'
in g
qz:bt.qz:1: in expansion of `errprint'
qz:bt.qz:1: in expansion of `f'
in g
qz:bt.qz:1: in expansion of `errprint'

define
errprint
f
f;errprint
f;g
f;g;errprint
g
