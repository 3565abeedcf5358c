// String builtins: len, index, substr, translit, and the regular
// expressions of regexp and patsubst.
#include "lib/regex.h"
#include "src/builtin/builtin.h"

void qz_len(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  shipout_int(obs, static_cast<int32_t>(strlen(ARG(argc, argv, 1))));
}

void qz_index(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 3)) {
    // With a single argument the count is reported and 0 is still produced, so that an enclosing
    // expression gets a number.
    if (argc == 2) shipout_int(obs, 0);
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *found = strstr(text, ARG(argc, argv, 2));
  // The offset counts bytes from 0: l in hello gives 2. Empty text to search for is found at 0.
  shipout_int(obs, found ? static_cast<int32_t>(found - text) : -1);
}

void qz_substr(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) obstack_sgrow(obs, ARG(argc, argv, 1));
    return;
  }
  const char *text = ARG(argc, argv, 1);
  int32_t length = static_cast<int32_t>(strlen(text));
  // count starts as the whole length, so without a third argument the clipping below leaves
  // everything from start on.
  int32_t start, count = length;
  if (!numeric_arg(argv[0], ARG(argc, argv, 2), &start)) return;
  if (argc >= 4 && !numeric_arg(argv[0], ARG(argc, argv, 3), &count)) return;
  // A start outside the text or a count that is not positive gives an empty expansion, without a
  // warning.
  if (start < 0 || count <= 0 || start >= length) return;
  // start is below length here, so the difference is at least 1. For abcdef with start 4 and count
  // 10, length is 6 and count becomes 2, giving ef.
  if (count > length - start) count = length - start;  // no overflow: both sides fit
  obstack_grow(obs, text + start, static_cast<size_t>(count));
}

// Expands a-z style ranges of a translit set into a finished object on obs.
static const char *expand_ranges(const char *set, obstack *obs) {
  // The last character put out, or -1 before the first. A '-' at the very start has no left end
  // and is therefore copied as it is.
  int prev = -1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(set); *p; p++) {
    if (*p == '-' && prev >= 0) {
      // The right end of the range. If the set ends here, the '-' stands for itself, and stopping
      // now keeps p from running past the terminator.
      int q = p[1];
      if (!q) {
        obstack_1grow(obs, '-');
        break;
      }
      // prev is already in the output, so the range starts next to it: a-d adds b, c and d, and
      // d-a adds c, b and a. Setting prev to the right end lets ranges chain, so a-c-e gives
      // abcde.
      if (q >= prev)
        for (int c = prev + 1; c <= q; c++) obstack_1grow(obs, static_cast<char>(c));
      else
        for (int c = prev - 1; c >= q; c--) obstack_1grow(obs, static_cast<char>(c));
      prev = q;
      // Skips the right end of the range; the loop's own step skips the '-'.
      p++;
    } else {
      obstack_1grow(obs, static_cast<char>(*p));
      prev = *p;
    }
  }
  return finish_text(obs);
}

void qz_translit(obstack *obs, int argc, token_value **argv) {
  const char *text = ARG(argc, argv, 1);
  // With too few arguments, or nothing to translate, the text is passed through unchanged.
  if (bad_argc(argv[0], argc, 3, 4) || !*text || !*ARG(argc, argv, 2)) {
    if (argc >= 2) obstack_sgrow(obs, text);
    return;
  }
  const char *from = ARG(argc, argv, 2);
  const char *to = ARG(argc, argv, 3);
  // The sets must be expanded before any result is grown on obs, because finish_text would close
  // that result together with the set.
  if (strchr(to, '-')) to = expand_ranges(to, obs);
  if (strchr(from, '-')) from = expand_ranges(from, obs);

  // map[c] is the replacement of byte c, -1 to delete it, c to keep it.
  int map[256];
  bool seen[256] = {};
  for (int c = 0; c < 256; c++) map[c] = c;
  size_t to_len = strlen(to);
  for (size_t k = 0; from[k]; k++) {
    unsigned char c = static_cast<unsigned char>(from[k]);
    // The first occurrence of a character decides: from aa to xy maps a to x.
    if (seen[c]) continue;
    seen[c] = true;
    // Characters of from beyond the end of to are deleted: from abc to x turns a into x and drops
    // b and c. k counts repeated characters too, so from aab to xyz maps b to z.
    map[c] = k < to_len ? static_cast<unsigned char>(to[k]) : -1;
  }
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (map[*p] >= 0) obstack_1grow(obs, static_cast<char>(map[*p]));
}

// Shared by regexp and patsubst, so the warning about \0 appears once in a run.
static bool substitute_warned;

// Appends the replacement with \& \0 \1..\9 resolved against the match.
static void substitute(obstack *obs, const regex_pattern *re, const char *subject, const char *replacement,
                       const regex_registers *regs) {
  // Literal text is copied up to the next backslash, and replacement then points at the character
  // after it. Null means that the rest held no backslash and the work is done.
  while ((replacement = obstack_grow_until(obs, replacement, '\\'))) {
    char c = *replacement;
    switch (c) {
      case '0':
        if (!substitute_warned) {
          qz_error(warning_status, 0, "Warning: \\0 will disappear, use \\& instead in replacements");
          substitute_warned = true;
        }
        [[fallthrough]];
      case '&':
        obstack_grow(obs, subject + regs->start[0], static_cast<size_t>(regs->end[0] - regs->start[0]));
        replacement++;
        break;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        unsigned n = static_cast<unsigned>(c - '0');
        // The pattern may have fewer groups than the replacement names. A group that exists but
        // took no part in the match has a negative start and adds nothing: \1 is empty when
        // \(a\)\|b matches b.
        if (re->re_nsub < n)
          qz_error(warning_status, 0, "Warning: sub-expression %u not present", n);
        else if (regs->start[n] >= 0)
          obstack_grow(obs, subject + regs->start[n], static_cast<size_t>(regs->end[n] - regs->start[n]));
        replacement++;
        break;
      }
      case '\0':
        qz_error(warning_status, 0, "Warning: trailing \\ ignored in replacement");
        return;
      default:
        // Before another character the backslash is dropped and the character stands for itself,
        // so a doubled backslash gives one.
        obstack_1grow(obs, c);
        replacement++;
    }
  }
}

// A compiled pattern of regexp or patsubst, with its registers.
struct pattern_buffers {
  regex_pattern re;
  regex_registers regs;
};

// Compiles the pattern; warns with the builtin's message and returns false
// when it does not compile.
static bool compile_pattern(pattern_buffers *p, const char *pattern, const char *message) {
  // The registers are prepared before the compile, and the failure path releases re itself. A
  // caller therefore uses free_pattern only after a true result.
  regex_registers_init(&p->regs);
  if (const char *msg = regex_compile(&p->re, pattern, strlen(pattern))) {
    qz_error(warning_status, 0, message, pattern, msg);
    regex_free(&p->re);
    return false;
  }
  return true;
}

static void free_pattern(pattern_buffers *p) {
  regex_free(&p->re);
  regex_registers_free(&p->regs);
}

void qz_regexp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) shipout_int(obs, 0);
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *pattern = ARG(argc, argv, 2);
  bool replace = argc >= 4;
  pattern_buffers p;
  if (!compile_pattern(&p, pattern, "bad regular expression: `%s': %s")) return;
  size_t length = strlen(text);
  // The registers are requested only when a replacement will read them. The result is the position
  // of the match, or negative: -2 is handled first, and without a replacement other values,
  // including -1 for no match, are put out as they are.
  long pos = regex_search(&p.re, text, length, 0, length, replace ? &p.regs : nullptr);
  if (pos == -2) {
    // The engine gave up (out of memory): the result is lost, the run fails.
    qz_error(warning_status, 0, "error matching regular expression `%s'", pattern);
    retcode = EXIT_FAILURE;
  } else if (!replace)
    shipout_int(obs, static_cast<int32_t>(pos));
  else if (pos >= 0)
    substitute(obs, &p.re, text, ARG(argc, argv, 3), &p.regs);
  free_pattern(&p);
}

void qz_patsubst(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) obstack_sgrow(obs, ARG(argc, argv, 1));
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *pattern = ARG(argc, argv, 2);
  const char *replacement = ARG(argc, argv, 3);
  pattern_buffers p;
  if (!compile_pattern(&p, pattern, "bad regular expression `%s': %s")) return;
  size_t length = strlen(text), offset = 0;
  // offset may equal length, so that a pattern able to match nothing also matches at the end.
  // Replacing x* by - in ab gives -a-b-: empty matches at 0, 1 and 2, with a and b copied between
  // them, then offset 3 ends the loop.
  while (offset <= length) {
    long pos = regex_search(&p.re, text, length, offset, length - offset, &p.regs);
    if (pos == -2) {
      qz_error(warning_status, 0, "error matching regular expression `%s'", pattern);
      retcode = EXIT_FAILURE;
      break;
    }
    if (pos < 0) {
      obstack_grow(obs, text + offset, length - offset);
      break;
    }
    // Copies the text between the end of the last match and the start of this one.
    obstack_grow(obs, text + offset, static_cast<size_t>(pos) - offset);
    substitute(obs, &p.re, text, replacement, &p.regs);
    offset = static_cast<size_t>(p.regs.end[0]);
    // After an empty match the next character is copied and stepped over. Without that the search
    // would find the same empty match at the same offset forever.
    if (p.regs.start[0] == p.regs.end[0]) {
      if (offset < length) obstack_1grow(obs, text[offset]);
      offset++;
    }
  }
  free_pattern(&p);
}
