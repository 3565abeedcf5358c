// The regular-expression engine used by regexp, patsubst and the
// macro-sequence check: compile a pattern, search a subject with optional
// group registers, release. The dialect, the search semantics and the
// register rules are described in lib/regex/program.h.
#pragma once
#include <cstddef>

struct regex_program;

// A compiled pattern. re_nsub counts the groups \( \) of the pattern.
struct regex_pattern {
  size_t re_nsub;
  regex_program *program;  // owned; null after a failed compilation
};

// The match registers: start and end offset of the whole match (entry 0)
// and of each group (entries 1 to re_nsub), -1 for a group that took no
// part in the match. The engine allocates and grows them on the first
// search that asks for them.
struct regex_registers {
  size_t num_regs;
  long *start;
  long *end;
};

// Compiles pattern[0, length); returns null or the error text. The pattern
// is released by regex_free in either case.
const char *regex_compile(regex_pattern *re, const char *pattern, size_t length);
// Searches subject[0, length) for the leftmost match starting at one of
// the positions start to start + range, the longest there. Returns its
// position, -1 for none, -2 for an internal failure (out of memory). regs
// may be null.
long regex_search(regex_pattern *re, const char *subject, size_t length, size_t start, size_t range,
                  regex_registers *regs);
void regex_free(regex_pattern *re);
void regex_registers_init(regex_registers *regs);
void regex_registers_free(regex_registers *regs);
