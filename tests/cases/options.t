Command-line parsing: arguments attached, detached and after "=", long
options by prefix, "--", the optional argument of -d, and every
diagnostic of the parser.

=== @common
--- p.txt
p:defn(`a')

=== required arguments attached, as the next element, or after = in a long option
args: -Da=1 -D b=2 --define=c=3 --define d=4 --def=e=5 q.txt
--- q.txt
a b c d e
--- <stdout>
1 2 3 4 5

=== a required argument is the next element even when it looks like an option
args: -D --=x --define -=y p.txt
--- p.txt
defn(`--') defn(`-')
--- <stdout>
x y

=== the flags of -d only attached: a separate element is an operand
args: -dz -d p.txt
--- <stdout>
p:
--- <stderr>
qz: bad debug flags: `z'

=== an exact long name wins over a longer one it begins; a prefix is enough
sh: qz --debug=i --debugf=dbg p.txt && cat dbg
--- <stdout>
p:
qzdebug: input read from p.txt
qzdebug: input exhausted

=== an optional long argument only after =
args: --debugfile p.txt --debug p.txt
--- <stdout>
p:
p:

=== -- ends the options: what follows are files, read after the queue
args: -Da=A -- -Db=B p.txt
--- -Db=B
file -Db=B
--- <stdout>
file -Db=B
p:A

=== a group of short options, the last taking the rest of the element
args: -sQDa=1 p.txt
--- <stdout>
#line 1 "p.txt"
p:1

=== every diagnostic of the parser, then the hint; nothing is processed
--- <sh>
for args in -iq '-s -t' -: --bogus=x --t=x --tra --trac --de --sy=1 '-B1 --help=no'; do
  qz p.txt $args
  echo "status $?" >&2
done
--- <stderr>
qz: invalid option -- 'q'
Try `qz --help' for more information.
status 1
qz: option requires an argument -- 't'
Try `qz --help' for more information.
status 1
qz: invalid option -- ':'
Try `qz --help' for more information.
status 1
qz: unrecognized option '--bogus=x'
Try `qz --help' for more information.
status 1
qz: option '--t=x' is ambiguous; possibilities: '--trace' '--traditional'
Try `qz --help' for more information.
status 1
qz: option '--tra' is ambiguous; possibilities: '--trace' '--traditional'
Try `qz --help' for more information.
status 1
qz: option '--trace' requires an argument
Try `qz --help' for more information.
status 1
qz: option '--de' is ambiguous; possibilities: '--debug' '--define' '--debugfile' '--depfile' '--deptarget' '--depfile-phony'
Try `qz --help' for more information.
status 1
qz: option '--synclines' doesn't allow an argument
Try `qz --help' for more information.
status 1
qz: warning: `qz -B' may be removed in a future release
qz: option '--help' doesn't allow an argument
Try `qz --help' for more information.
status 1
