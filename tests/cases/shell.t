Shell commands and temporary files: syscmd, esyscmd, sysval, mkstemp,
maketemp; child processes and their status.

=== @common
--- defs.qz < ../fixtures/doubling.qz

=== sysval: exit codes, signals, commands that cannot be found, nothing run
args: in.txt
--- in.txt
sysval syscmd(`exit 3')sysval syscmd(`kill -9 $$')sysval syscmd(`kill -15 $$')sysval dnl
syscmd(`nosuchcommand 2>/dev/null')sysval syscmd(`')sysval syscmd(`exit 3')syscmd()sysval
--- <stdout>
0 3 2304 3840 127 0 0
--- <stderr>
qz: syscmd subprocess failed

=== esyscmd captures and rescans; exit codes without the failure message
args: in.txt
--- in.txt
define(`hello', `HELLO')[esyscmd(`echo hello')] [esyscmd(`exit 5')]sysval [esyscmd(`nosuchcommand 2>/dev/null')]sysval
esyscmd(`printf "a\nb"')
--- <stdout>
[HELLO
] []5 []127
a
b

=== syscmd output goes straight to standard output, even while diverting
args: in.txt
--- in.txt
before syscmd(`echo command')divert(1)diverted syscmd(`echo while diverted')divert(0)after
--- <stdout> noeol
before command
while diverted
after
diverted 

=== a seekable standard input is left where the command can read the rest
--- <sh>
qz < in.txt
--- in.txt
first syscmd(`cat')
the rest
--- <stdout>
first 
the rest

=== children inherit no debug file, spill file or input file
requires: test -d /proc/self/fd
args: in.txt
--- in.txt
include(`defs.qz')divert(1)d17
divert(0)debugfile(`dbg')syscmd(`ls -l /proc/$$/fd | grep -c -e /dbg -e /qz-1 -e /in.txt -e /defs.qz')dnl
divert(-1)undivert(1)
--- <stdout>
0

=== thirty-three commands in a row
args: in.txt
--- in.txt
define(`n', 0)define(`loop', `ifelse(n, 33, `', `syscmd(`exit 0')define(`n', incr(n))loop')')loop`'n sysval
--- <stdout>
33 0

=== SIGINT while a command runs: the command gets SIGHUP, no temporary file stays
requires: env --default-signal true
--- <sh>
exec 2>/dev/null
cat > cmd.qz <<'END'
include(`defs.qz')divert(1)d17
divert(0)syscmd(`trap "echo got HUP > hup.log; exit 0" HUP; : > started; while :; do sleep 0.05; done')
END
env --default-signal qz cmd.qz > out &
pid=$!
i=0; until [ -f started ] || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
ls "$TMPDIR"/qz-*/
kill -INT $pid
wait $pid
echo "status $?"
i=0; until [ -f hup.log ] || [ $i -gt 400 ]; do i=$((i+1)); sleep 0.05; done
cat hup.log
echo "left: $(ls -A "$TMPDIR")"
--- <stdout>
qz-1
status 130
got HUP
left: 

=== mkstemp makes a new empty file of mode 0600; short templates get six X
--- <sh>
qz in.txt > names && for f in $(cat names); do printf '%s %s %s\n' "$(echo "$f" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/')" "$(stat -c %a "$f")" "$(stat -c %s "$f")"; done
--- in.txt
mkstemp(`fooXXXXXX') mkstemp(`foo') mkstemp(`fooXXX') mkstemp(`XX') maketemp(`barXXXXXX')
--- <stdout>
fooXXXXXX 600 0
fooXXXXXX 600 0
fooXXXXXX 600 0
XXXXXX 600 0
barXXXXXX 600 0

=== mkstemp's name is quoted; a failure names the unchanged template
args: in.txt
--- in.txt
define(`foo', `FOO')len(mkstemp(`foo')) [mkstemp(`no/such/dirXX')]
--- <stdout>
9 []
--- <stderr>
qz:in.txt:1: mkstemp: cannot create tempfile `no/such/dirXX': No such file or directory

=== maketemp under -G fills in the process id and creates nothing
--- <sh>
qz -G in.txt > out 2> err; pid=$(sed -n 's/^foo\([0-9]*\) .*/\1/p' out); cat err; sed "s/$pid/PID/" out; ls foo* 2>/dev/null | wc -l
--- in.txt
maketemp(`fooXXXXXXXXXXXXXXXXXXXX') maketemp(`X') maketemp(`plain')
--- <stdout>
qz:in.txt:1: recommend using mkstemp instead
qz:in.txt:1: recommend using mkstemp instead
qz:in.txt:1: recommend using mkstemp instead
foo{{*}}PID X plain
0
