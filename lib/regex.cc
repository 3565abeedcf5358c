// Wraps the C library's regular-expression engine in the dialect of no
// syntax bits: \( \) groups, \| alternation, literal braces, context
// anchors that also match at embedded newlines, the word and white-space
// operators (\< \> \b \B \w \W \s \S) and the subject anchors \` and \'.
#include "lib/regex.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/xalloc.h"

// The library compiles each repetition operator applied to another one as
// a further nesting level, and its memory doubles with each: a pattern of
// a letter and fifty plus signs needs gigabytes. A run of operators is
// equivalent to one: all plus signs repeat one or more times, all question
// marks zero or one time, any other mix zero or more times. Runs are
// collapsed before compiling; characters that are literal where they stand
// (a leading operator, one after an opening group, an alternation, an
// anchor or a word assertion), escapes and bracket expressions are left as
// they are.
static bool collapse_repetitions(const char *p, size_t n, std::string *out) {
  bool changed = false;
  bool after_atom = false;   // an operator here repeats what precedes it
  bool anchor_position = true;  // a circumflex here is an anchor
  char run = 0;              // the operator the pending run amounts to
  size_t run_length = 0;
  out->clear();
  auto flush = [&]() {
    if (run_length) out->push_back(run);
    if (run_length > 1) changed = true;
    run_length = 0;
  };
  for (size_t i = 0; i < n;) {
    char c = p[i];
    if ((c == '*' || c == '+' || c == '?') && after_atom) {
      run = run_length == 0 ? c : (run == c && c != '*' ? c : '*');
      run_length++;
      i++;
      continue;
    }
    flush();
    size_t start = i;
    if (c == '\\' && i + 1 < n) {
      char e = p[i + 1];
      i += 2;
      if (e == '(' || e == '|') {
        after_atom = false;
        anchor_position = true;
      } else if (e == '`' || e == '\'' || e == 'b' || e == 'B' || e == '<' || e == '>') {
        // Like an anchor: an operator right after it is a literal.
        after_atom = false;
        anchor_position = false;
      } else {
        after_atom = true;
        anchor_position = false;
      }
    } else if (c == '[') {
      size_t j = i + 1;
      if (j < n && p[j] == '^') j++;
      if (j < n && p[j] == ']') j++;
      while (j < n && p[j] != ']') {
        if (p[j] == '[' && j + 1 < n && (p[j + 1] == '.' || p[j + 1] == '=')) {
          char kind = p[j + 1];
          j += 2;
          while (j + 1 < n && !(p[j] == kind && p[j + 1] == ']')) j++;
          j += 2;
        } else {
          j++;
        }
      }
      i = j < n ? j + 1 : n;
      after_atom = true;
      anchor_position = false;
    } else if (c == '^' && anchor_position) {
      i++;
      after_atom = false;
      anchor_position = false;
    } else {
      i++;
      after_atom = true;
      anchor_position = false;
    }
    out->append(p + start, i - start);
  }
  flush();
  return changed;
}

const char *regex_compile(re_pattern_buffer *buf, const char *pattern, size_t length) {
  memset(buf, 0, sizeof *buf);
  buf->buffer = nullptr;
  buf->allocated = 0;
  // A fastmap of the bytes that can start a match lets a search skip
  // ahead; the engine fills it on the first search, and regfree frees it.
  buf->fastmap = static_cast<char *>(xmalloc(256));
  buf->translate = nullptr;
  re_syntax_options = 0;
  if (length > INT_MAX) return "Regular expression too big";
  std::string collapsed;
  if (collapse_repetitions(pattern, length, &collapsed)) {
    pattern = collapsed.data();
    length = collapsed.size();
  }
  const char *msg = re_compile_pattern(pattern, length, buf);
  if (!msg) return nullptr;
  free(buf->fastmap);
  buf->fastmap = nullptr;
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
