// Stack-overflow detection on an alternate signal stack.
#pragma once

// Install the SIGSEGV handler that tells stack overflow from other faults.
// action(0) is called for an overflow (then "stack overflow" is printed and
// the process ends with exit_failure), action(signo) otherwise.
// Returns 0, or -1 when no alternate stack can be installed.
int c_stack_action(void (*action)(int));
// Called in signal context after the "stack overflow" line, before the
// process ends; null for none. It may only use async-signal-safe calls.
extern void (*c_stack_overflow_epilogue)();
