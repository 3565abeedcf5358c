// Wraps the C library's regular-expression engine in the dialect of no
// syntax bits: \( \) groups, \| alternation, literal braces, context
// anchors that also match at embedded newlines, the word and white-space
// operators (\< \> \b \B \w \W \s \S) and the subject anchors \` and \'.
#include "lib/regex.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/xalloc.h"

// The index just past the bracket expression that opens at p[i]: its
// members are literal bytes, collating symbols [.x.] and equivalence
// classes [=x=]; a closing bracket first (after any ^) is a member.
static size_t bracket_end(const char *p, size_t i, size_t n) {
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
  return j < n ? j + 1 : n;
}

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
      i = bracket_end(p, i, n);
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

// ------------------------------------------------ back-reference filter

// Matches any text at all: a dot takes every byte but the newline.
static const char ANY_TEXT[] = "\\(\\(.\\|\n\\)*\\)";

// Whether a group's text can stand in for a back-reference to it: the
// back-reference matches what the group matched, which is a text of the
// group's pattern unless that pattern asserts something about its context
// (anchors, word boundaries) or refers back itself.
static bool portable_group(const char *p, size_t begin, size_t end) {
  for (size_t i = begin; i < end;) {
    char c = p[i];
    if (c == '[') {
      i = bracket_end(p, i, end);
    } else if (c == '\\' && i + 1 < end) {
      char e = p[i + 1];
      if (strchr("`'bB<>123456789", e)) return false;
      i += 2;
    } else {
      if (c == '^' || c == '$') return false;
      i++;
    }
  }
  return true;
}

// Writes the pattern with each back-reference replaced by its group's
// pattern, or by any text where that is not sound or would make the result
// too long. Everything the pattern matches, the result matches too. Returns
// false when the pattern has no back-reference.
static bool widen_back_references(const char *p, size_t n, std::string *out) {
  struct span {
    size_t begin, end;  // the group's text, end 0 while it is open
  };
  std::vector<span> groups;
  std::vector<size_t> open;
  bool found = false;
  for (size_t i = 0; i < n;) {
    if (p[i] == '[') {
      i = bracket_end(p, i, n);
    } else if (p[i] == '\\' && i + 1 < n) {
      char e = p[i + 1];
      if (e == '(') {
        open.push_back(groups.size());
        groups.push_back({i + 2, 0});
      } else if (e == ')' && !open.empty()) {
        groups[open.back()].end = i;
        open.pop_back();
      } else if (e >= '1' && e <= '9') {
        found = true;
      }
      i += 2;
    } else {
      i++;
    }
  }
  if (!found) return false;
  const size_t budget = 4 * n + 1024;
  out->clear();
  for (size_t i = 0; i < n;) {
    size_t start = i;
    if (p[i] == '[') {
      i = bracket_end(p, i, n);
    } else if (p[i] == '\\' && i + 1 < n) {
      char e = p[i + 1];
      i += 2;
      if (e >= '1' && e <= '9') {
        size_t k = static_cast<size_t>(e - '1');
        // Only a group closed before the reference has a known text.
        if (k < groups.size() && groups[k].end && groups[k].end < start &&
            portable_group(p, groups[k].begin, groups[k].end) &&
            out->size() + groups[k].end - groups[k].begin < budget) {
          out->append("\\(");
          out->append(p + groups[k].begin, groups[k].end - groups[k].begin);
          out->append("\\)");
        } else {
          out->append(ANY_TEXT);
        }
        continue;
      }
    } else {
      i++;
    }
    out->append(p + start, i - start);
  }
  return true;
}

void regex_filter_compile(regex_filter *filter, const char *pattern, size_t length) {
  filter->active = false;
  std::string widened;
  if (length > INT_MAX || !widen_back_references(pattern, length, &widened)) return;
  // Any text, then the widened pattern: one search that may only start at
  // the first position answers whether a match starts anywhere after it,
  // in a single pass over the subject. The group keeps what the pattern's
  // leading anchors and operators mean.
  std::string whole = ANY_TEXT;
  whole += "\\(";
  whole += widened;
  whole += "\\)";
  if (regex_compile(&filter->buf, whole.data(), whole.size())) {
    regex_free(&filter->buf);
    return;
  }
  filter->active = true;
}

bool regex_may_match(regex_filter *filter, const char *subject, size_t length, size_t start) {
  if (!filter->active || start > length) return true;
  // -2 (the engine gave up) proves nothing: the real search decides.
  return regex_search(&filter->buf, subject, length, start, 0, nullptr) != -1;
}

void regex_filter_free(regex_filter *filter) {
  if (filter->active) regex_free(&filter->buf);
  filter->active = false;
}
