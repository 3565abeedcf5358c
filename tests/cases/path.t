Include path search for file operands: the name as given, then the -I
directories in order, then QZPATH; the p debug message.

=== @common
--- defs.txt
working directory copy
--- inc/defs.txt
inc copy
--- inc/only.txt
only in inc
--- inc2/only.txt
only in inc2
--- x/in.txt
from x
--- y/in.txt
from y
--- y/y.txt
y only
--- sub/inc/sub/deep.txt
deep

=== the name as given is tried first
args: -I inc -dp defs.txt
--- <stdout>
working directory copy

=== a name found along -I is reported by the p flag
args: -I inc -dp only.txt
--- <stdout>
only in inc
--- <stderr>
qzdebug: path search for `only.txt' found `inc/only.txt'

=== -I directories keep command-line order
args: -I inc2 -I inc only.txt
--- <stdout>
only in inc2

=== a trailing slash adds no second slash
args: -I inc/ -dp only.txt
--- <stdout>
only in inc
--- <stderr>
qzdebug: path search for `only.txt' found `inc/only.txt'

=== an empty -I searches the working directory as .
args: -I '' -dp sub/inc/sub/deep.txt
--- <stdout>
deep

=== a relative name with directories is searched under each directory
args: -I sub/inc -dp sub/deep.txt
--- <stdout>
deep
--- <stderr>
qzdebug: path search for `sub/deep.txt' found `sub/inc/sub/deep.txt'

=== QZPATH comes after -I, empty pieces meaning the working directory
args: -I inc -dp in.txt y.txt
env: QZPATH=x::y
--- <stdout>
from x
y only
--- <stderr>
qzdebug: path search for `in.txt' found `x/in.txt'
qzdebug: path search for `y.txt' found `y/y.txt'

=== an absolute name is never searched for
sh: qz -I inc "$PWD/only.txt" 2>&1 | sed "s|$PWD|PWD|"
--- <stdout>
qz: cannot open `PWD/only.txt': No such file or directory

=== -G turns the search off
args: -G -I inc only.txt
status: 1
env: QZPATH=inc
--- <stderr>
qz: cannot open `only.txt': No such file or directory

=== -I after -G is not recorded, even when -g follows
args: -G -I inc -g only.txt
status: 1
--- <stderr>
qz: cannot open `only.txt': No such file or directory

=== a failed search reports the error of the name as given
args: -I inc nothing.txt
status: 1
--- <stderr>
qz: cannot open `nothing.txt': No such file or directory

=== system error texts are the program's own, the same with every C library
status: 1
--- <sh>
ln -s loop loop
long=$(awk 'BEGIN { while (length(s) < 300) s = s "x"; print s }')
printf 'include(`loop/x'"'"')include(`%s'"'"')include(`in.txt/x'"'"')' "$long" | qz
--- in.txt
--- <stderr>
qz:stdin:1: cannot open `loop/x': Too many levels of symbolic links
qz:stdin:1: cannot open `xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx': File name too long
qz:stdin:1: cannot open `in.txt/x': Not a directory
