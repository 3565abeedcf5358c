--depfile: a make rule naming every file the run read (operands, include,
sinclude, undivert with a file name, the -R frozen file), each once in the
order first read, under the name it was opened by; written whole when the
run ends, however it ends.

=== @common
--- inc/lib.qz
define(`f', `[$1]')dnl
--- part.txt
part
--- main.qz
include(`lib.qz')sinclude(`missing.qz')f(x)
include(`lib.qz')undivert(`part.txt')dnl

=== every file read, once, in first-read order: through -I and QZPATH as found; standard input and missing files are not listed
sh: QZPATH=envdir qz -I inc --depfile=out.txt.d main.qz - main.qz < stdin.qz && cat out.txt.d
--- stdin.qz
include(`env.qz')
--- envdir/env.qz
from QZPATH
--- <stdout>
[x]
part
from QZPATH

[x]
part
out.txt: main.qz inc/lib.qz part.txt envdir/env.qz

=== the target: each --deptarget in order, else the -F file, else the file's name without ".d"
--- <sh>
qz -I inc --depfile=deps --deptarget=a --deptarget='b c' main.qz > /dev/null && cat deps
qz -I inc --depfile=deps -F lib.qzf main.qz && cat deps
qz -I inc --depfile=deps.d main.qz > /dev/null && cat deps.d
qz -R lib.qzf --depfile=sub/.d part.txt && cat sub/.d
--- sub/keep
--- <stdout>
a b\ c: main.qz inc/lib.qz part.txt
[x]
part
lib.qzf: main.qz inc/lib.qz part.txt
deps: main.qz inc/lib.qz part.txt
part
sub/.d: lib.qzf part.txt

=== names escaped as make and ninja read them; a long rule goes on over lines ended by a backslash
--- <sh>
mkdir -p some/longer/directory
for n in 'a b' 'tab	x' 'h#1' 'd$' 'c:1' 'back\ slash' 'some/longer/directory/name.qz'; do
  printf '%s\n' "$n" > "$n"
  printf 'include(`%s'"'"')' "$n"
done > in.txt
qz --depfile=out.d --deptarget='t#$:' in.txt > /dev/null && cat out.d
--- <stdout>
t\#$$\:: in.txt a\ b tab\	x h\#1 d$$ c\:1 back\\\ slash \
 some/longer/directory/name.qz

=== a name no rule can hold (a line feed in it) is left out, with a warning
--- <sh>
printf 'x\n' > 'new
line'
printf 'include(`new\nline'"'"')dnl\n' > in.txt
qz --depfile=out.d in.txt && cat out.d
--- <stdout>
x
out: in.txt
--- <stderr>
qz:in.txt:1: Warning: `new
line' cannot be listed in the dependency file

=== --depfile-phony: an empty rule for each file read, so that a removed file breaks no build
--- <sh>
qz -I inc --depfile=out.d --depfile-phony main.qz > /dev/null && cat out.d
--- <stdout>
out: main.qz inc/lib.qz part.txt

main.qz:

inc/lib.qz:

part.txt:

=== written however the run ends: a fatal error, qzexit with a status, the status kept
--- <sh>
printf 'include(`part.txt'"'"')define(`f'"'"')f(' > eof.qz
qz --depfile=a.d eof.qz; echo "status $?"; cat a.d
printf 'include(`part.txt'"'"')qzexit(7)include(`main.qz'"'"')' > exit.qz
qz --depfile=b.d exit.qz; echo "status $?"; cat b.d
--- <stdout>
part
status 1
a: eof.qz part.txt
part
status 7
b: exit.qz part.txt
--- <stderr>
qz:eof.qz:1: ERROR: end of file in argument list

=== written whole: a temporary file renamed over the old one (through a symbolic link), with the mode of a new file; "-" is standard output, a pipe is written in place
--- <sh>
umask 022
echo old > real.d
ln -s real.d link.d
qz -I inc --depfile=link.d main.qz > /dev/null
ls; ls -l real.d | cut -c1-10; cat link.d
qz -I inc --depfile=- --deptarget=t main.qz
mkfifo pipe; cat pipe > from-pipe & qz -I inc --depfile=pipe --deptarget=p main.qz > /dev/null; wait; cat from-pipe
--- <stdout>
inc
link.d
main.qz
part.txt
real.d
-rw-r--r--
link: main.qz inc/lib.qz part.txt
[x]
part
t: main.qz inc/lib.qz part.txt
p: main.qz inc/lib.qz part.txt

=== a dependency file that cannot be written: reported, the status is 1, and the output is whole
args: -I inc --depfile=no/such/dir/out.d main.qz
status: 1
--- <stdout>
[x]
part
--- <stderr>
qz: cannot write `no/such/dir/out.d': No such file or directory

=== --safer does not restrict it, and a file refused by --safer was not read
sh: qz --safer -I inc --depfile=out.d main.qz in.txt; echo "status $?"; cat out.d
--- in.txt
include(`/etc/passwd')dnl
--- <stdout>
[x]
part
status 1
out: main.qz inc/lib.qz part.txt in.txt
--- <stderr>
qz:in.txt:1: cannot open `/etc/passwd': refused by --safer

=== make: touching an included file rebuilds, touching another does not; a removed include breaks nothing with --depfile-phony, and breaks the build without it
# A make that reads '-include' and names a missing prerequisite as this
# case expects.
requires: d=$(mktemp -d) && cd "$d" && printf 'x: y\n-include z\n' > Makefile && { make 2>&1 | grep -q 'No rule to make target'; s=$?; rm -rf "$d"; exit $s; }
--- <sh>
printf 'out.txt: top.qz\n\t@echo built; qz $(QZFLAGS) --depfile=out.txt.d top.qz > out.txt\n-include out.txt.d\n' > Makefile
printf 'include(`inc.qz'"'"')\n' > top.qz
echo included > inc.qz
echo other > unrelated.txt
settle() { touch -t 200001010000 top.qz inc.qz unrelated.txt; touch -t 200101010000 out.txt; }
for flags in --depfile-phony ''; do
  echo "QZFLAGS=$flags"
  make -s QZFLAGS=$flags && cat out.txt && settle
  touch unrelated.txt; make -s QZFLAGS=$flags
  touch inc.qz; make -s QZFLAGS=$flags && settle
  mv inc.qz kept.qz; echo 'no include' > top.qz; touch -t 200001010000 top.qz
  make -s QZFLAGS=$flags 2>&1 | sed 's/^make: \*\*\* No rule to make target .inc\.qz.*/no rule for inc.qz/'
  mv kept.qz inc.qz; printf 'include(`inc.qz'"'"')\n' > top.qz; rm out.txt
done
--- <stdout>
QZFLAGS=--depfile-phony
built
included

built
built
QZFLAGS=
built
included

built
no rule for inc.qz

=== ninja (deps = gcc): touching an included file rebuilds, touching another does not, a removed include breaks nothing
requires: command -v ninja
--- <sh>
printf 'rule qz\n  command = qz --depfile=$out.d $in > $out\n  depfile = $out.d\n  deps = gcc\nbuild out.txt: qz top.qz\n' > build.ninja
printf 'include(`inc.qz'"'"')\n' > top.qz
echo included > inc.qz
echo other > unrelated.txt
settle() { touch -t 200001010000 top.qz inc.qz unrelated.txt; touch -t 200101010000 out.txt; }
ninja > log && grep -c 'qz --depfile' log && cat out.txt && settle
ninja -t deps out.txt | sed -n '2,$p'
touch unrelated.txt; ninja
touch inc.qz; ninja > log && grep -c 'qz --depfile' log && settle
rm inc.qz; echo 'no include' > top.qz; touch -t 200001010000 top.qz
ninja > log && grep -c 'qz --depfile' log && cat out.txt
ninja
--- <stdout>
1
included

    top.qz
    inc.qz

ninja: no work to do.
1
1
no include
ninja: no work to do.
