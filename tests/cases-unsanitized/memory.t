Cases that limit the process's memory with ulimit -v, which the
sanitizer runtimes cannot start under: run in builds without them.

The registers of a 128 KiB match of a pattern with a back-reference and
1026 groups need a table of 69 MiB, more than the limit allows.

=== the regex engine running out of memory fails the run: regexp and patsubst
requires: ulimit -v 60000
--- <sh>
ulimit -v 60000
for call in regexp patsubst; do qz subject.qz $call.qz; echo "$call: status $?"; done
--- subject.qz
define(`S', `ab')define(`dbl', `define(`S', S`'S)')dnl
dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dnl
define(`P', `\(\)\(\)\(\)\(\)')define(`Q', P`'P`'P`'P)define(`R', Q`'Q`'Q`'Q)dnl
define(`T', R`'R`'R`'R)define(`G', `\(\)\1.*'T`'T`'T`'T)dnl
--- regexp.qz
regexp(S, G, `y')dnl
after
--- patsubst.qz
patsubst(S, G, `y')dnl
after
--- <stdout>
after
regexp: status 1
after
patsubst: status 1
--- <stderr>
qz:regexp.qz:1: error matching regular expression `\(\)\1.*\(\)\(\){{*}}\(\)'
qz:patsubst.qz:1: error matching regular expression `\(\)\1.*\(\)\(\){{*}}\(\)'

=== the registers of a long match take little memory: a 2 MiB match of 257 groups
requires: ulimit -v 60000
--- <sh>
ulimit -v 60000
qz subject.qz regexp.qz; echo "status $?"
--- subject.qz
define(`S', `ab')define(`dbl', `define(`S', S`'S)')dnl
dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dnl
dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dbl`'dnl
define(`P', `\(\)\(\)\(\)\(\)')define(`Q', P`'P`'P`'P)define(`R', Q`'Q`'Q`'Q)dnl
define(`G', `\(.*\)'R`'R`'R`'R)dnl
--- regexp.qz
len(regexp(S, G, `\1'))
--- <stdout>
2097152
status 0
