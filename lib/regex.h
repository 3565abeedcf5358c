// The regular-expression interface used by regexp, patsubst and the
// macro-sequence check: compile, search with optional registers, release.
#pragma once
#include <cstddef>
#include <regex.h>

// Compiles pattern into buf (cleared first); returns null or the error text.
const char *regex_compile(re_pattern_buffer *buf, const char *pattern, size_t length);
// Leftmost-longest search of subject from start over range positions
// forward. Returns the match position, -1 for none, -2 for an internal
// failure. regs may be null.
long regex_search(re_pattern_buffer *buf, const char *subject, size_t length, size_t start,
                  size_t range, re_registers *regs);
void regex_free(re_pattern_buffer *buf);
// Registers that the engine allocates and grows on the first search.
void regex_registers_init(re_registers *regs);
void regex_registers_free(re_registers *regs);

// A pattern with back-references can take time exponential in the subject
// length even where no match is possible. Its filter is the same pattern
// with every back-reference widened to a pattern without one, which the
// library matches in time linear in the subject: where the filter cannot
// match, neither can the pattern. Patterns without back-references get no
// filter. Compile only a pattern that regex_compile accepted.
struct regex_filter {
  re_pattern_buffer buf;
  bool active;
};
void regex_filter_compile(regex_filter *filter, const char *pattern, size_t length);
// False only when no match of the pattern can start at or after start.
bool regex_may_match(regex_filter *filter, const char *subject, size_t length, size_t start);
void regex_filter_free(regex_filter *filter);
