Cases that limit the process's memory with ulimit -v, which the
sanitizer runtimes cannot start under: run in builds without them.

=== @common
--- subject.qz
define(`S', `ab')define(`dbl', `define(`S', S`'S)')dnl
dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dnl

=== the regex engine running out of memory fails the run: regexp
sh: ulimit -v 60000; qz subject.qz in.txt; echo "status $?"
--- in.txt
regexp(S`'x, `\(.*\)\1x')dnl
after
--- <stdout>
after
status 1
--- <stderr>
qz:in.txt:1: error matching regular expression `\(.*\)\1x'

=== the regex engine running out of memory fails the run: patsubst
sh: ulimit -v 60000; qz subject.qz in.txt; echo "status $?"
--- in.txt
patsubst(S`'x, `\(.*\)\1x', `y')dnl
after
--- <stdout>
after
status 1
--- <stderr>
qz:in.txt:1: error matching regular expression `\(.*\)\1x'
