// Wraps the C library's regular-expression engine in the dialect of no
// syntax bits: \( \) groups, \| alternation, literal braces, context
// anchors that also match at embedded newlines, the GNU word operators.
#include "lib/regex.h"

#include <climits>
#include <cstdlib>
#include <cstring>

const char *regex_compile(re_pattern_buffer *buf, const char *pattern, size_t length) {
  memset(buf, 0, sizeof *buf);
  buf->buffer = nullptr;
  buf->allocated = 0;
  buf->fastmap = nullptr;
  buf->translate = nullptr;
  re_syntax_options = 0;
  if (length > INT_MAX) return "Regular expression too big";
  const char *msg = re_compile_pattern(pattern, length, buf);
  if (!msg) return nullptr;
  // The library names every kind of unclosed bracket in one text.
  if (strncmp(msg, "Unmatched [", 11) == 0) return "Unmatched [ or [^";
  return msg;
}

long regex_search(re_pattern_buffer *buf, const char *subject, size_t length, size_t start,
                  size_t range, re_registers *regs) {
  if (length > INT_MAX || start > length) return -2;
  if (range > length - start) range = length - start;
  return re_search(buf, subject, static_cast<regoff_t>(length), static_cast<regoff_t>(start),
                   static_cast<regoff_t>(range), regs);
}

void regex_free(re_pattern_buffer *buf) { regfree(buf); }

void regex_registers_init(re_registers *regs) {
  regs->num_regs = 0;
  regs->start = nullptr;
  regs->end = nullptr;
}

void regex_registers_free(re_registers *regs) {
  free(regs->start);
  free(regs->end);
  regex_registers_init(regs);
}
