Cases that limit the process's memory with ulimit -v, which the
sanitizer runtimes cannot start under: run in builds without them.

=== the regex engine running out of memory fails the run: regexp and patsubst
--- <sh>
ulimit -v 60000
for call in regexp patsubst; do qz subject.qz $call.qz; echo "$call: status $?"; done
--- subject.qz
define(`S', `ab')define(`dbl', `define(`S', S`'S)')dnl
dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dnl
--- regexp.qz
regexp(S`'x, `\(.*\)\1x')dnl
after
--- patsubst.qz
patsubst(S`'x, `\(.*\)\1x', `y')dnl
after
--- <stdout>
after
regexp: status 1
after
patsubst: status 1
--- <stderr>
qz:regexp.qz:1: error matching regular expression `\(.*\)\1x'
qz:patsubst.qz:1: error matching regular expression `\(.*\)\1x'
