Builtin registry: installation under -G and -P, call recognition, count
checks and -Q, numeric arguments, and --warn-macro-sequence.

=== dumpdef lists every builtin and predefined macro, sorted
args: in.txt
--- in.txt
dumpdef`'dnl
--- <stderr>
__file__:	<__file__>
__line__:	<__line__>
__program__:	<__program__>
__unix__:	
__zor__:	
builtin:	<builtin>
changecom:	<changecom>
changequote:	<changequote>
debugfile:	<debugfile>
debugmode:	<debugmode>
decr:	<decr>
define:	<define>
defn:	<defn>
divert:	<divert>
divnum:	<divnum>
dnl:	<dnl>
dumpdef:	<dumpdef>
errprint:	<errprint>
esyscmd:	<esyscmd>
eval:	<eval>
format:	<format>
ifdef:	<ifdef>
ifelse:	<ifelse>
include:	<include>
incr:	<incr>
index:	<index>
indir:	<indir>
len:	<len>
maketemp:	<maketemp>
mkstemp:	<mkstemp>
patsubst:	<patsubst>
popdef:	<popdef>
pushdef:	<pushdef>
qzexit:	<qzexit>
qzwrap:	<qzwrap>
regexp:	<regexp>
shift:	<shift>
sinclude:	<sinclude>
substr:	<substr>
syscmd:	<syscmd>
sysval:	<sysval>
traceoff:	<traceoff>
traceon:	<traceon>
translit:	<translit>
undefine:	<undefine>
undivert:	<undivert>


=== -G leaves out the extensions and defines unix instead
args: -G in.txt
--- in.txt
dumpdef`'dnl
--- <stderr>
changecom:	<changecom>
changequote:	<changequote>
decr:	<decr>
define:	<define>
defn:	<defn>
divert:	<divert>
divnum:	<divnum>
dnl:	<dnl>
dumpdef:	<dumpdef>
errprint:	<errprint>
eval:	<eval>
ifdef:	<ifdef>
ifelse:	<ifelse>
include:	<include>
incr:	<incr>
index:	<index>
len:	<len>
maketemp:	<maketemp>
mkstemp:	<mkstemp>
popdef:	<popdef>
pushdef:	<pushdef>
qzexit:	<qzexit>
qzwrap:	<qzwrap>
shift:	<shift>
sinclude:	<sinclude>
substr:	<substr>
syscmd:	<syscmd>
sysval:	<sysval>
traceoff:	<traceoff>
traceon:	<traceon>
translit:	<translit>
undefine:	<undefine>
undivert:	<undivert>
unix:	


=== -P prefixes every builtin, predefined macros keep their names
args: -P in.txt
--- in.txt
define(`x', 1) qz_define(`x', 2)x qz_ifdef(`__zor__', zor) qz_ifdef(`__unix__', unix) qz_dumpdef(`qz_len')
--- <stdout>
define(x, 1) 2 zor unix 
--- <stderr>
qz_len:	<len>

=== builtins that need parentheses are plain words without them
args: in.txt
--- in.txt
builtin decr define defn errprint esyscmd eval format ifdef ifelse include incr
index indir len maketemp mkstemp patsubst popdef pushdef qzwrap regexp shift
sinclude substr syscmd translit undefine define (x)
--- <stdout>
builtin decr define defn errprint esyscmd eval format ifdef ifelse include incr
index indir len maketemp mkstemp patsubst popdef pushdef qzwrap regexp shift
sinclude substr syscmd translit undefine define (x)

=== the others are called bare
args: in.txt
--- in.txt
divnum __line__ dnl this is skipped
__file__
--- <stdout>
0 1 in.txt

=== builtin references reach only the builtins that take them
args: in.txt
--- in.txt
indir(`define', `x', defn(`divnum'))x ifelse(defn(`divnum'), `', empty, full)
--- <stdout>
0 empty

=== count warnings: too few expands to nothing, excess is ignored
args: in.txt
--- in.txt
[ifdef(`x')] [divnum(1)] [shift] [shift()]
--- <stdout>
[] [0] [shift] []
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `ifdef'
qz:in.txt:1: Warning: excess arguments to builtin `divnum' ignored

=== -Q silences exactly the count warnings
args: -Q in.txt
--- in.txt
[ifdef(`x')] [divnum(1)] divert(x)
--- <stdout>
[] [0] 
--- <stderr>
qz:in.txt:1: non-numeric argument to builtin `divert'

=== a too-few warning through builtin and indir, which have no parentheses check
args: in.txt
--- in.txt
[builtin(`ifdef')] [indir(`shift')]
--- <stdout>
[] []
--- <stderr>
qz:in.txt:1: Warning: too few arguments to builtin `ifdef'
qz:in.txt:1: Warning: too few arguments to builtin `shift'

=== numeric arguments: one warning each, in order; 2**32 is 0 silently
args: in.txt
--- in.txt
divert()divert(` 0')divert(`0 ')divert(x)divert(+0)divert(4294967296)dnl
divert(99999999999999999999)errprint(divnum)dnl
--- <stderr> noeol
qz:in.txt:1: empty string treated as 0 in builtin `divert'
qz:in.txt:1: leading whitespace ignored in builtin `divert'
qz:in.txt:1: non-numeric argument to builtin `divert'
qz:in.txt:1: non-numeric argument to builtin `divert'
qz:in.txt:2: numeric overflow detected in builtin `divert'
-1
--- <stdout>
=== --warn-macro-sequence without a value uses the default pattern
args: --warn-macro-sequence in.txt
--- in.txt
define(`a', `$1 $10 ${x} $2')define(`b', `$$')dnl
--- <stderr>
qz:in.txt:1: Warning: definition of `a' contains sequence `$10'
qz:in.txt:1: Warning: definition of `a' contains sequence `${x}'

=== --warn-macro-sequence with a pattern, empty matches skipped
args: --warn-macro-sequence=x* -Dq=axxb in.txt
--- in.txt
define(`a', `xyx')dnl
--- <stderr>
qz: Warning: definition of `q' contains sequence `xx'
qz:in.txt:1: Warning: definition of `a' contains sequence `x'
qz:in.txt:1: Warning: definition of `a' contains sequence `x'

=== an empty --warn-macro-sequence examines nothing
args: --warn-macro-sequence= in.txt
--- in.txt
define(`a', `$10')dnl

=== a bad --warn-macro-sequence pattern is fatal
args: '--warn-macro-sequence=\(' in.txt
status: 1
--- in.txt
not read
--- <stderr>
qz: --warn-macro-sequence: bad regular expression `\(': Unmatched ( or \(
