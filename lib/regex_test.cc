#include "lib/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char *pattern;
  const char *subject;
  long pos;      // expected match position (-1: none)
  int length;    // expected length of the whole match
};

// One row per construct of the dialect (no syntax bits).
const Case dialect[] = {
    {"a", "xa", 1, 1},            // a byte matches itself
    {"A", "a", -1, 0},            // case-sensitive
    {".", "\n", -1, 0},           // dot is not newline
    {"a.c", "abc", 0, 3},
    {"ab*c", "ac", 0, 2},         // repetition
    {"ab+c", "ac", -1, 0},
    {"ab+c", "abbc", 0, 4},
    {"ab?c", "ac", 0, 2},
    {"*a", "x*a", 1, 2},          // leading star is literal
    {"\\(*a\\)", "x*a", 1, 2},    // ... also after a group opener
    {"b\\|*a", "x*a", 1, 2},      // ... after an alternation
    {"^*a", "*a", 0, 2},          // ... after an anchor
    {"a\\+", "aa+", 1, 2},        // \+ and \? are literal
    {"a\\?", "a?", 0, 2},
    {"(a)", "(a)", 0, 3},         // plain parentheses are literal
    {"\\(ab\\)\\1", "abab", 0, 4},// group and back-reference
    {"a\\|b", "b", 0, 1},         // alternation
    {"a|b", "a|b", 0, 3},         // plain bar is literal
    {"a{2}", "aa a{2}", 3, 4},    // braces are literal
    {"a\\{2\\}", "a{2}", 0, 4},
    {"^b", "a\nb", 2, 1},         // anchors at embedded newlines
    {"\\(^b\\)", "a\nb", 2, 1},
    {"a\\|^b", "x\nb", 2, 1},
    {"a^b", "a^b", 0, 3},         // circumflex elsewhere is literal
    {"a$", "a\nb", 0, 1},
    {"\\(a$\\)", "a\nb", 0, 1},
    {"a$\\|q", "a\nb", 0, 1},
    {"a$b", "a$b", 0, 3},         // dollar elsewhere is literal
    {"\\w+", "  ab_1 ", 2, 4},    // word and space classes
    {"\\W", "ab c", 2, 1},
    {"\\s", "ab\tc", 2, 1},
    {"\\S", " \na", 2, 1},
    {"\\bb", "ab b", 3, 1},       // word boundaries
    {"\\Bb", "ab b", 1, 1},
    {"\\<b", "ab b", 3, 1},
    {"a\\>", "ab a", 3, 1},
    {"\\`a", "b\na", -1, 0},      // subject start and end ignore newlines
    {"a\\'", "a\nb", -1, 0},
    {"a\\'", "b\na", 2, 1},
    {"\\n", "\nn", 1, 1},         // backslash before another byte: literal
    {"\\.", "a.", 1, 1},
    {"\\*", "a*", 1, 1},
    {"\\[", "a[", 1, 1},
    {"\\^", "a^", 1, 1},
    {"\\$", "$a", 0, 1},
    {"\\\\", "a\\", 1, 1},
    {"[^a]", "a\n", 1, 1},        // a negated set matches newline
    {"[]a]", "x]", 1, 1},         // closing bracket first is a member
    {"[^]a]", "]ab", 2, 1},
    {"[a-c]", "xb", 1, 1},        // ranges, reversed ones match nothing
    {"[c-a]", "abc", -1, 0},
    {"[-a]", "x-", 1, 1},         // minus first or last is a member
    {"[a-]", "x-", 1, 1},
    {"[\\]", "x\\", 1, 1},        // backslash is an ordinary member
    {"[[.a.]]", "xa", 1, 1},      // collating symbols, equivalence classes
    {"[[=a=]]", "xa", 1, 1},
    {"[[:alpha:]]", "b", -1, 0},  // no named classes: literal bytes, then ]
    {"[[:alpha:]]", "xa]", 1, 2},
    {"a\nb", "a\nb", 0, 3},       // newline is literal, not alternation
    {"a\\|ab", "ab", 0, 2},       // leftmost, then longest
    {"", "abc", 0, 0},            // empty pattern: empty match at start
    {"a++", "baab", 1, 2},        // runs of operators act as one
    {"a+?", "bb", 0, 0},
    {"ba?+", "baab", 0, 3},
    {"a?\\?", "a?", 0, 2},         // an escaped one is a literal
    {"*+", "**", 0, 2},           // a leading one is a literal, then repeated
    {"\\(+\\)*", "+x", 0, 1},
    {"^**", "***", 0, 3},
    {"[*+]+", "+*+", 0, 3},       // bracket contents are not operators
    {"\\(ab\\)++\\1", "ababab", 0, 6},
    {"a\\>*+", "a**", 0, 3},        // after a word assertion, as after an anchor
};

const struct {
  const char *pattern;
  const char *error;
} errors[] = {
    {"a\\(b", "Unmatched ( or \\("},
    {"a\\)", "Unmatched ) or \\)"},
    {"[abc", "Unmatched [ or [^"},
    {"[[=", "Unmatched [ or [^"},
    {"x\\", "Trailing backslash"},
    {"\\(a\\1\\)", "Invalid back reference"},
    {"\\1", "Invalid back reference"},
    {"[[.ab.]]", "Invalid collation character"},
};

}  // namespace

TEST(Regex, DialectTable) {
  for (const Case &c : dialect) {
    re_pattern_buffer buf;
    re_registers regs;
    regex_registers_init(&regs);
    const char *msg = regex_compile(&buf, c.pattern, strlen(c.pattern));
    ASSERT_EQ(msg, nullptr) << c.pattern << ": " << msg;
    buf.regs_allocated = REGS_UNALLOCATED;
    size_t len = strlen(c.subject);
    long pos = regex_search(&buf, c.subject, len, 0, len, &regs);
    EXPECT_EQ(pos, c.pos) << "pattern " << c.pattern << " subject " << c.subject;
    if (pos >= 0 && pos == c.pos) {
      EXPECT_EQ(regs.end[0] - regs.start[0], c.length) << "pattern " << c.pattern;
    }
    regex_free(&buf);
    regex_registers_free(&regs);
  }
}

TEST(Regex, ErrorTexts) {
  for (const auto &e : errors) {
    re_pattern_buffer buf;
    const char *msg = regex_compile(&buf, e.pattern, strlen(e.pattern));
    ASSERT_NE(msg, nullptr) << e.pattern;
    EXPECT_STREQ(msg, e.error) << e.pattern;
    regex_free(&buf);
  }
}

TEST(Regex, SearchFromAnOffsetAndWithoutRegisters) {
  re_pattern_buffer buf;
  ASSERT_EQ(regex_compile(&buf, "b", 1), nullptr);
  EXPECT_EQ(regex_search(&buf, "abab", 4, 2, 2, nullptr), 3);
  EXPECT_EQ(regex_search(&buf, "abab", 4, 0, 0, nullptr), -1);  // range 0: only at start
  regex_free(&buf);
}

TEST(Regex, LongRunsOfOperatorsCompileQuickly) {
  // Each plus sign used to double the library's compile memory.
  std::string pattern = "x";
  for (int i = 0; i < 60; i++) pattern += "+";
  pattern += "-\\(y\\)";
  for (int i = 0; i < 60; i++) pattern += "+?";
  pattern += "\\>";
  for (int i = 0; i < 60; i++) pattern += "*+";
  re_pattern_buffer buf;
  ASSERT_EQ(regex_compile(&buf, pattern.data(), pattern.size()), nullptr);
  EXPECT_EQ(regex_search(&buf, "axx-yy*b", 8, 0, 8, nullptr), 1);
  regex_free(&buf);
}

// The fastmap only lets a search skip ahead: over random patterns and
// subjects, every search finds what the same pattern finds without one.
TEST(Regex, FastmapChangesNoResult) {
  const char *pieces[] = {"a", "b", "x", ".", "*", "+", "?", "^", "$", "\\(", "\\)", "\\|", "[ab]",
                          "[^a]", "\\w", "\\W", "\\<", "\\>", "\\b", "\\B", "\\`", "\\'", "\n", "\\1"};
  const char subject_bytes[] = "abx \n_";
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int compared = 0;
  for (int round = 0; round < 4000; round++) {
    std::string pattern;
    for (unsigned i = 0, n = 1 + next(6); i < n; i++) pattern += pieces[next(sizeof pieces / sizeof *pieces)];
    re_pattern_buffer fast, plain;
    if (regex_compile(&fast, pattern.data(), pattern.size())) continue;
    // The same compiled form without a fastmap.
    regex_compile(&plain, pattern.data(), pattern.size());
    free(plain.fastmap);
    plain.fastmap = nullptr;
    for (int s = 0; s < 8; s++) {
      std::string subject;
      for (unsigned i = 0, n = next(20); i < n; i++) subject += subject_bytes[next(sizeof subject_bytes - 1)];
      size_t start = subject.empty() ? 0 : next(static_cast<unsigned>(subject.size()));
      re_registers r1, r2;
      regex_registers_init(&r1);
      regex_registers_init(&r2);
      long a = regex_search(&fast, subject.data(), subject.size(), start, subject.size(), &r1);
      long b = regex_search(&plain, subject.data(), subject.size(), start, subject.size(), &r2);
      ASSERT_EQ(a, b) << "pattern " << pattern << " subject " << subject;
      if (a >= 0) {
        ASSERT_EQ(r1.end[0], r2.end[0]) << "pattern " << pattern << " subject " << subject;
      }
      regex_registers_free(&r1);
      regex_registers_free(&r2);
      compared++;
    }
    regex_free(&fast);
    regex_free(&plain);
  }
  EXPECT_GT(compared, 10000);
}

// The filter of a pattern with back-references may only rule out subjects
// the pattern cannot match: over random patterns and subjects, wherever it
// says no, the search finds nothing from that position.
TEST(Regex, BackReferenceFilterRulesOutOnlyWhatCannotMatch) {
  const char *pieces[] = {"a", "b", "x", ".", "*", "+", "?", "^", "$", "\\(", "\\)", "\\|", "[ab]",
                          "[^a]", "\\w", "\\<", "\\b", "\\`", "\\'", "\n", "\\1", "\\2", "\\1"};
  const char subject_bytes[] = "abx \n";
  unsigned seed = 11;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int filtered = 0, ruled_out = 0;
  for (int round = 0; round < 6000; round++) {
    std::string pattern = "\\(";
    for (unsigned i = 0, n = next(4); i < n; i++) pattern += pieces[next(sizeof pieces / sizeof *pieces)];
    pattern += "\\)";
    for (unsigned i = 0, n = 1 + next(5); i < n; i++) pattern += pieces[next(sizeof pieces / sizeof *pieces)];
    re_pattern_buffer buf;
    if (regex_compile(&buf, pattern.data(), pattern.size())) {
      regex_free(&buf);
      continue;
    }
    regex_filter filter;
    regex_filter_compile(&filter, pattern.data(), pattern.size());
    if (filter.active) filtered++;
    for (int s = 0; s < 8; s++) {
      std::string subject;
      for (unsigned i = 0, n = next(12); i < n; i++) subject += subject_bytes[next(sizeof subject_bytes - 1)];
      size_t start = subject.empty() ? 0 : next(static_cast<unsigned>(subject.size()));
      if (regex_may_match(&filter, subject.data(), subject.size(), start)) continue;
      ruled_out++;
      ASSERT_EQ(regex_search(&buf, subject.data(), subject.size(), start, subject.size(), nullptr), -1)
          << "pattern " << pattern << " subject " << subject << " from " << start;
    }
    regex_filter_free(&filter);
    regex_free(&buf);
  }
  EXPECT_GT(filtered, 500);
  EXPECT_GT(ruled_out, 1000);
}

TEST(Regex, BackReferenceFilterAnswersLongSubjectsAtOnce) {
  // Without the filter, the first search takes exponential time.
  std::string subject;
  for (int i = 0; i < 500000; i++) subject += "ab";
  const struct {
    const char *pattern;
    bool possible;
  } rows[] = {
      {"\\(.*\\)\\1x", false},      // no x anywhere
      {"\\(b\\)\\1", false},          // no doubled b: the group's text stands in
      {"\\(^a\\)\\1b", true},       // an anchored group: any text stands in
      {"\\(ab\\)\\1", true},
      {"a", true},                  // no back-reference: no filter
  };
  for (const auto &row : rows) {
    re_pattern_buffer buf;
    ASSERT_EQ(regex_compile(&buf, row.pattern, strlen(row.pattern)), nullptr);
    regex_filter filter;
    regex_filter_compile(&filter, row.pattern, strlen(row.pattern));
    EXPECT_EQ(regex_may_match(&filter, subject.data(), subject.size(), 0), row.possible) << row.pattern;
    regex_filter_free(&filter);
    regex_free(&buf);
  }
}
