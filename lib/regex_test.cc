#include "lib/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
  const char *pattern;
  const char *subject;
  long pos;    // expected match position (-1: none)
  int length;  // expected length of the whole match
};

// One row per construct of the dialect (no syntax bits).
const Case dialect[] = {
    {"a", "xa", 1, 1},   // a byte matches itself
    {"A", "a", -1, 0},   // case-sensitive
    {".", "\n", -1, 0},  // dot is not newline
    {"a.c", "abc", 0, 3},
    {"ab*c", "ac", 0, 2},  // repetition
    {"ab+c", "ac", -1, 0},
    {"ab+c", "abbc", 0, 4},
    {"ab?c", "ac", 0, 2},
    {"*a", "x*a", 1, 2},        // leading star is literal
    {"\\(*a\\)", "x*a", 1, 2},  // ... also after a group opener
    {"b\\|*a", "x*a", 1, 2},    // ... after an alternation
    {"^*a", "*a", 0, 2},        // ... after an anchor
    {"a\\+", "aa+", 1, 2},      // \+ and \? are literal
    {"a\\?", "a?", 0, 2},
    {"(a)", "(a)", 0, 3},           // plain parentheses are literal
    {"\\(ab\\)\\1", "abab", 0, 4},  // group and back-reference
    {"a\\|b", "b", 0, 1},           // alternation
    {"a|b", "a|b", 0, 3},           // plain bar is literal
    {"a{2}", "aa a{2}", 3, 4},      // braces are literal
    {"a\\{2\\}", "a{2}", 0, 4},
    {"^b", "a\nb", 2, 1},  // anchors at embedded newlines
    {"\\(^b\\)", "a\nb", 2, 1},
    {"a\\|^b", "x\nb", 2, 1},
    {"a^b", "a^b", 0, 3},  // circumflex elsewhere is literal
    {"a$", "a\nb", 0, 1},
    {"\\(a$\\)", "a\nb", 0, 1},
    {"a$\\|q", "a\nb", 0, 1},
    {"a$b", "a$b", 0, 3},       // dollar elsewhere is literal
    {"\\w+", "  ab_1 ", 2, 4},  // word and space classes
    {"\\W", "ab c", 2, 1},
    {"\\s", "ab\tc", 2, 1},
    {"\\S", " \na", 2, 1},
    {"\\bb", "ab b", 3, 1},  // word boundaries
    {"\\Bb", "ab b", 1, 1},
    {"\\<b", "ab b", 3, 1},
    {"a\\>", "ab a", 3, 1},
    {"\\`a", "b\na", -1, 0},  // subject start and end ignore newlines
    {"a\\'", "a\nb", -1, 0},
    {"a\\'", "b\na", 2, 1},
    {"\\n", "\nn", 1, 1},  // backslash before another byte: literal
    {"\\.", "a.", 1, 1},
    {"\\*", "a*", 1, 1},
    {"\\[", "a[", 1, 1},
    {"\\^", "a^", 1, 1},
    {"\\$", "$a", 0, 1},
    {"\\\\", "a\\", 1, 1},
    {"[^a]", "a\n", 1, 1},  // a negated set matches newline
    {"[]a]", "x]", 1, 1},   // closing bracket first is a member
    {"[^]a]", "]ab", 2, 1},
    {"[a-c]", "xb", 1, 1},  // ranges, reversed ones match nothing
    {"[c-a]", "abc", -1, 0},
    {"[-a]", "x-", 1, 1},  // minus first or last is a member
    {"[a-]", "x-", 1, 1},
    {"[\\]", "x\\", 1, 1},    // backslash is an ordinary member
    {"[[.a.]]", "xa", 1, 1},  // collating symbols, equivalence classes
    {"[[=a=]]", "xa", 1, 1},
    {"[[:alpha:]]", "b", -1, 0},  // no named classes: literal bytes, then ]
    {"[[:alpha:]]", "xa]", 1, 2},
    {"a\nb", "a\nb", 0, 3},  // newline is literal, not alternation
    {"a\\|ab", "ab", 0, 2},  // leftmost, then longest
    {"", "abc", 0, 0},       // empty pattern: empty match at start
    {"a++", "baab", 1, 2},   // runs of operators act as one
    {"a+?", "bb", 0, 0},
    {"ba?+", "baab", 0, 3},
    {"a?\\?", "a?", 0, 2},  // an escaped one is a literal
    {"*+", "**", 0, 2},     // a leading one is a literal, then repeated
    {"\\(+\\)*", "+x", 0, 1},
    {"^**", "***", 0, 3},
    {"[*+]+", "+*+", 0, 3},  // bracket contents are not operators
    {"\\(ab\\)++\\1", "ababab", 0, 6},
    {"a\\>*+", "a**", 0, 3},  // after a word assertion, as after an anchor
};

const struct {
  const char *pattern;
  const char *error;
} errors[] = {
    {"a\\(b", "Unmatched ( or \\("},   {"a\\)", "Unmatched ) or \\)"},
    {"[abc", "Unmatched [ or [^"},     {"[[=", "Unmatched [ or [^"},
    {"x\\", "Trailing backslash"},     {"\\(a\\1\\)", "Invalid back reference"},
    {"\\1", "Invalid back reference"}, {"[[.ab.]]", "Invalid collation character"},
};

}  // namespace

TEST(Regex, DialectTable) {
  for (const Case &c : dialect) {
    regex_pattern re;
    regex_registers regs;
    regex_registers_init(&regs);
    const char *msg = regex_compile(&re, c.pattern, strlen(c.pattern));
    ASSERT_EQ(msg, nullptr) << c.pattern << ": " << msg;
    size_t len = strlen(c.subject);
    long pos = regex_search(&re, c.subject, len, 0, len, &regs);
    EXPECT_EQ(pos, c.pos) << "pattern " << c.pattern << " subject " << c.subject;
    if (pos >= 0 && pos == c.pos) {
      EXPECT_EQ(regs.end[0] - regs.start[0], c.length) << "pattern " << c.pattern;
    }
    regex_free(&re);
    regex_registers_free(&regs);
  }
}

TEST(Regex, ErrorTexts) {
  for (const auto &e : errors) {
    regex_pattern re;
    const char *msg = regex_compile(&re, e.pattern, strlen(e.pattern));
    ASSERT_NE(msg, nullptr) << e.pattern;
    EXPECT_STREQ(msg, e.error) << e.pattern;
    regex_free(&re);
  }
}

TEST(Regex, SearchFromAnOffsetAndWithoutRegisters) {
  regex_pattern re;
  ASSERT_EQ(regex_compile(&re, "b", 1), nullptr);
  EXPECT_EQ(regex_search(&re, "abab", 4, 2, 2, nullptr), 3);
  EXPECT_EQ(regex_search(&re, "abab", 4, 0, 0, nullptr), -1);  // range 0: only at start
  regex_free(&re);
}

// The registers of the whole match and of every group, -1 for a group
// that took no part. The rows share one register set, which grows as the
// number of groups does.
TEST(Regex, Registers) {
  const struct {
    const char *pattern;
    const char *subject;
    size_t start;
    long regs[6][2];  // entries 0 to re_nsub
  } rows[] = {
      {"\\(a\\|ab\\)\\(c\\|bcd\\)", "abcd", 0, {{0, 4}, {0, 1}, {1, 4}}},
      {"\\(a*\\)\\(ab\\)*\\(b*\\)", "ab", 0, {{0, 2}, {0, 1}, {-1, -1}, {1, 2}}},
      {"\\(a\\)*", "aa", 0, {{0, 2}, {1, 2}}},
      {"\\(a\\)\\|b", "b", 0, {{0, 1}, {-1, -1}}},
      {"x\\(a\\)?y", "xy", 0, {{0, 2}, {-1, -1}}},
      {"\\(^a\\)\\|\\(b$\\)", "b", 0, {{0, 1}, {-1, -1}, {0, 1}}},
      {"\\(b\\)", "abab", 2, {{3, 4}, {3, 4}}},
      {"\\(a*\\)*", "b", 0, {{0, 0}, {0, 0}}},
      {"\\(\\)", "a", 1, {{1, 1}, {1, 1}}},
      {"\\(a\\|b\\)*\\1", "abb", 0, {{0, 3}, {1, 2}}},
      // At the end, a way without an assertion after the last byte wins.
      {"\\(^\\)*", "b", 0, {{0, 0}, {-1, -1}}},
      {"\\|^\\(\\)\\1*", "b", 0, {{0, 0}, {-1, -1}}},
      // ... but after an empty first iteration of a +, a second one goes
      // through an assertion right before a *, a ? or another assertion.
      {"\\(^\\(\\)*\\|\\)+", "x", 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"\\(^\\'b*\\(\\)\\|\\)+", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      // Where every way passes one, the first assertion after the last
      // byte that a search of the pattern meets first decides.
      {"\\(a$\\|\\(a\\)\\|\\)$", "a", 0, {{0, 1}, {0, 1}, {0, 1}}},
      // That search meets the item of a + again before the way out.
      {"\\(\\(\\)\\|^\\(\\)\\)+$", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // Anchors of one kind met first from one node count as one.
      {"\\(b*\\|^\\(\\)\\|^\\)+$", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      // Without +, the walk there goes over copies made after each
      // assertion: an assertion met again under the same conditions is a
      // copy passed already.
      {"\\`\\(^\\|\\(\\)\\)*", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"\\`\\(\\`\\|\\(\\)\\)*", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      {"\\`\\(b\\|^\\|\\(\\)\\)*", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      {"\\B\\(^\\|^\\(\\)\\)*", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"^\\($\\|\\(\\(b*+\\)\\)$\\|$\\)*", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // Those copies are made with the operand of a + twice: for its
      // first iteration and for the later ones.
      {"\\(c*\\(\\)*\\(\\)+.*$\\)*\\($\\)$", "a|", 1, {{1, 2}, {1, 2}, {1, 1}, {1, 1}, {2, 2}}},
      // An empty back-reference there goes on to a copy of its successor,
      // made before the other way's: that copy of the end comes first.
      {"^.*\\(b??bc\\|\\|\\(\\|^a\\|$\\)?\\)\\2?", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      // An empty last iteration keeps the real one; under +, inner groups
      // count as under no loop from the second iteration on.
      {"\\(a*\\)*", "ab", 0, {{0, 1}, {0, 1}}},
      {"\\(.\\(\\)?\\)+", "aaa", 0, {{0, 3}, {2, 3}, {3, 3}}},
      // The later iterations of a + are other nodes than its first: after
      // an empty first one, the walk takes an empty later one, here giving
      // back the registers before the third group closes empty.
      {"\\(\\(\\)+\\(.\\|\\)\\)*", "x", 0, {{0, 1}, {0, 1}, {0, 0}, {1, 1}}},
      // A walk that goes round a loop of empty passes takes, on meeting a
      // node again, the way it left for the other one (these were
      // "error matching" before).
      {"\\(\\`\\(a**\\|c\\|*\\)\\|\\|\\)*", "ccaabab", 0, {{0, 1}, {0, 1}, {0, 1}}},
      {"\\(c\\b$\\|\\<\\(^\\|^\\S\\|\\([ae]\\|\\|\\)*\\)\\|\\)*$\\|",
       "aaaaaaaaaa",
       0,
       {{0, 10}, {0, 10}, {0, 10}, {9, 10}}},
      // The C library's engine reported no match here.
      {"\\(.\\)?$\\|\\(^b??c??\\|.\\(\\)\\S\\|]**\\)++\\|^", "bb", 0, {{0, 2}, {-1, -1}, {0, 2}, {1, 1}}},
      // Directly nested groups share registers.
      {"\\(\\(a\\)\\)", "a", 0, {{0, 1}, {0, 1}, {0, 1}}},
      // With back-references: the later iterations of a + are nodes of
      // their own, and a group still open where a node comes back or the
      // end is reached sends the walk to the last choice, whose node then
      // sets no register (an opening node so entered leaves registers that
      // describe no way, and the search goes on past them).
      {"\\(\\(\\)+\\|\\)\\1", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      {"\\(\\(y\\|\\)+\\|\\)\\1", "y", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      {"b\\(\\|\\(b\\*?\\|$\\|\\)+\\)\\1", "b", 0, {{0, 1}, {1, 1}, {-1, -1}}},
      {"\\(\\(\\)\\(\\)*\\|\\)\\1", "", 0, {{0, 0}, {0, 0}, {-1, -1}, {-1, -1}}},
      {"\\|\\(\\)\\(\\1*\\|\\(\\)\\)*", "", 0, {{0, 0}, {-1, -1}, {-1, -1}, {-1, -1}}},
      // A back-reference does not take the text of a later iteration of a
      // + that starts where the first one could have ended, if the group
      // can match empty text there, nor that of a group inside it that
      // closes where it could have in the first iteration; nor the text of
      // a first iteration that starts where an earlier one could end.
      {"\\(a*\\)+\\1", "aa", 0, {{0, 2}, {0, 1}}},
      {"\\(a\\|\\)+\\1", "aa", 0, {{0, 2}, {1, 2}}},
      // ... unless what follows the + can take the text up to the
      // back-reference, the empty way through the group passing no * that
      // could take the byte before.
      {"\\(a\\|\\)+a*\\1", "a", 0, {{0, 1}, {0, 1}}},
      {"\\(a*\\)+a*\\1", "a", 0, {{0, 1}, {0, 0}}},
      {"\\(b*\\|a\\)+a*\\1", "a", 0, {{0, 1}, {0, 0}}},
      {"\\(\\|a*\\)+a*\\1", "aa", 0, {{0, 2}, {1, 2}}},
      {"\\<\\(\\|c*\\|^\\)+c*\\1", "-c-", 0, {{1, 2}, {1, 2}}},
      {"\\(b*\\(a*\\)\\)+\\2", "aa", 0, {{0, 2}, {0, 1}, {0, 1}}},
      {"\\(\\(a\\)?\\(a\\)+\\)\\3", "aaa", 0, {{0, 3}, {0, 2}, {-1, -1}, {1, 2}}},
      // ... where that earlier iteration is in the same iteration of a + around
      // (here the first iteration of the outer + ends the inner group at 1).
      {"\\(\\(a\\)+\\)+\\2", "aaa", 0, {{0, 3}, {1, 2}, {1, 2}}},
      // ... but an empty first iteration is not hidden so.
      {".+\\(\\|\\(a\\|\\)+\\2\\)+", "ba", 0, {{0, 2}, {2, 2}, {2, 2}}},
      // Also where the later iteration starts where the first one did.
      {"\\(\\(\\)\\2\\)+\\(\\)?", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"\\(\\(\\)\\2*\\)+\\(\\)?", "", 0, {{0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      // ... but where that group is all a ? repeats, a back-reference in the
      // iteration takes the text, and the * comes back with a group open.
      {"\\(\\(\\)?\\2*\\)+", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      {"\\(\\(\\)?\\(\\2\\)*\\)+", "", 0, {{0, 0}, {0, 0}, {-1, -1}, {-1, -1}}},
      {"\\(\\(\\)?\\2*\\|x*\\(\\)\\)+", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // ... and after the loop, where a first iteration on another way (here
      // in a second round of the *) gives the group the same text.
      {"\\(\\(.\\(-\\|\\)\\)+\\)*\\3", "a-", 0, {{0, 2}, {0, 2}, {1, 2}, {2, 2}}},
      // Nor a text of the group of a + that ends where, in that +, both the
      // first iteration and a later one could end: the first iteration
      // takes one a, the back-references the rest.
      {"\\(a+\\)+\\1+", "aaaaa", 0, {{0, 5}, {0, 1}}},
      {"\\(aa?\\)+\\1\\1?", "aaa", 0, {{0, 3}, {0, 1}}},
      {"\\(a*a\\)+\\1*a\\1$", "aaaa", 0, {{0, 4}, {0, 1}}},
      // But \1+ takes a later iteration's text where its copies end so that
      // the text before that iteration and the text up to its end both
      // repeat to there (for a group that can be empty: the text before
      // repeats there, and the text up to its end fits there twice).
      {"\\(a+\\)+\\1+", "aaaaaaaa", 0, {{0, 8}, {2, 4}}},
      {"\\(a+\\)+\\1+", "aaaaaaaaaaaa", 0, {{0, 12}, {4, 6}}},
      {"\\(a+\\)+\\1+b", "aaaaaaaaaab", 0, {{0, 11}, {1, 2}}},
      {"\\(a*\\)+\\1+", "aaaaaaaaa", 0, {{0, 9}, {3, 4}}},
      {"\\(\\(a*\\)\\|\\)+\\2+", "aaaaaaa", 0, {{0, 7}, {1, 3}, {1, 3}}},
      {"\\(a+\\)+\\1+\\1", "aaaaaa", 0, {{0, 6}, {0, 1}}},
      // ... in the + from where its first iteration began, after a
      // non-empty iteration only, and for a first iteration only where the
      // group cannot be empty.
      {"a*\\(a+\\)+\\1", "aaaaa", 0, {{0, 5}, {3, 4}}},
      {"\\(.*\\)+\\1", "11", 0, {{0, 2}, {0, 1}}},
      {"\\(a*.?\\)+\\1", "aaaaaa", 0, {{0, 6}, {0, 3}}},
      {"\\(\\(a\\)*\\2\\)+\\1", "aaaa", 0, {{0, 4}, {0, 2}, {0, 1}}},
      // ... not for a later one's text that a first iteration on another way
      // has too (the inner + in a second iteration of the outer one).
      {"\\(\\(a\\|aa\\)+\\)+.*\\2", "aaaa", 0, {{0, 4}, {1, 3}, {2, 3}}},
      // ... and for a group inside it, in the first iteration, where a later
      // one could end that group too: the + takes one more iteration.
      {"\\(\\(.\\)*\\)+\\2", "abb", 0, {{0, 3}, {1, 2}, {1, 2}}},
      {"\\(\\(\\(\\)a\\)+\\)+\\2", "baaaab", 0, {{1, 5}, {2, 4}, {3, 4}, {3, 3}}},
      // A group nested directly in the operand shares its texts: the
      // operand's rules decide.
      {"\\(\\(\\(a\\|^..+\\|\\)?\\)\\)+\\3", "aaaa", 0, {{0, 4}, {0, 2}, {0, 2}, {0, 2}}},
      // ... and in a later iteration, where the first could end it there too,
      // unless a first iteration on another way has the same text.
      {"\\(x*\\(a\\|aa\\)\\)+.*\\2", "aaa", 0, {{0, 3}, {0, 1}, {0, 1}}},
      {"\\(\\(a\\|aa\\)*\\)+.*\\2", "aaa", 0, {{0, 3}, {1, 2}, {1, 2}}},
      {"\\(\\(b?b\\)+\\)+.*\\2", "bbb", 0, {{0, 3}, {0, 1}, {0, 1}}},
      // Where every way ends after an assertion, the one whose first
      // assertion a search of the epsilon edges meets first wins; the
      // registers kept on coming back to a node count whatever the end.
      {"\\(\\)\\(\\1\\|\\($\\)\\)$", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // ... and for the ways from the choices left open since the last byte:
      // the way out of the + at 1 takes them too; a way from a choice at
      // another node drops them where it opens a group (the c way here).
      {"\\(a*\\)+\\1\\(\\)?", "aa", 0, {{0, 2}, {0, 1}, {-1, -1}}},
      {"\\(\\(\\)b?\\)+\\2\\(\\)?", "", 0, {{0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      {"\\(a*\\|\\(\\)c\\2+\\)+", "c", 0, {{0, 1}, {1, 1}, {0, 0}}},
      {"\\(\\)\\(\\(\\)\\|\\1\\($\\)\\)$", "", 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      {"\\(\\)+\\(^\\1\\)?$", "", 0, {{0, 0}, {0, 0}, {-1, -1}}},
      // An empty back-reference to a text that ended before it is a step of
      // its own: the second iteration does not come back to the a* loop.
      {"\\(\\(\\)a*\\2\\|\\)*.*\\1", "a", 0, {{0, 1}, {0, 1}, {0, 0}}},
      // ... but not for a loop around it: the * is come back to, and its
      // registers are kept (with a group open, the last choice is taken).
      {"\\(\\)b\\(\\1\\)*\\(\\)?", "b", 0, {{0, 1}, {0, 0}, {1, 1}, {-1, -1}}},
      {"\\(\\)\\(b\\(\\1\\)*\\(\\)?\\)", "b", 0, {{0, 1}, {0, 0}, {0, 1}, {-1, -1}, {1, 1}}},
      // After an assertion that ends a group, the nodes are new ones: the *
      // takes the group again and the inner group keeps its empty text.
      {".\\(\\(\\)*$\\)*\\1", "a", 0, {{0, 1}, {1, 1}, {1, 1}}},
      // Outside a +, coming back to such a node with no group open keeps
      // the registers: the second group stays unset.
      {"\\(^\\)*.\\(\\1\\)*", "a", 0, {{0, 1}, {0, 0}, {-1, -1}}},
      // ... but where the end asks for a first assertion of another kind
      // (the $), registers kept after the ^ do not count.
      {"* *$\\|^\\(+?\\S+\\|\\|\\(|\\(^?\\|\\|\\)\\|^\\)\\)*\\1",
       "\n",
       1,
       {{1, 1}, {1, 1}, {-1, -1}, {-1, -1}}},
      // With a group open, coming back through that assertion again takes
      // the last choice (the first group's closing node, bare); coming
      // back through another assertion alone goes on.
      {"\\(c\\($\\)*\\|\\)*\\2", "c", 0, {{0, 1}, {1, 1}, {1, 1}}},
      {"\\(c\\($\\)*\\|\\)+\\2", "c", 0, {{0, 1}, {1, 1}, {1, 1}}},  // in a first iteration too
      {"\\(a$\\)\\(\\(\\b\\)*\\(\\)\\3*$\\|\\)", "a\n", 0, {{0, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}}},
      // ... and so does coming back after another assertion first (the
      // leading ^), which without it takes the last choice.
      {"^\\(\\(c+\\(\\)\\3\\|^\\)\\|\\)*", "x", 0, {{0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      {"\\(\\(c+\\(\\)\\3\\|^\\)\\|\\)*", "x", 0, {{0, 0}, {0, 0}, {-1, -1}, {-1, -1}}},
      {"\\(\\(\\).*\\(\\2\\(\\)\\|$\\)$\\)*", "b", 0, {{0, 1}, {0, 1}, {0, 0}, {1, 1}, {1, 1}}},
      // After the other way of a two-way node such copies are new ones:
      // the empty iteration after the $ does not come back to the *.
      {"\\(.$\\|\\)*\\($\\|\\1\\)*", "1", 0, {{0, 1}, {0, 1}, {1, 1}}},
      {"\\(\\)\\1\\(.$\\|\\)*\\(x\\|\\)*", "a", 0, {{0, 1}, {0, 0}, {0, 1}, {1, 1}}},
      // The assertion met again is passed already: the inner * takes the a.
      {"\\(\\(^\\|a\\)*.\\)*\\(\\)\\2", "aba", 0, {{0, 3}, {0, 2}, {0, 1}, {2, 2}}},
      {"\\(\\)\\1\\(\\(^\\|a\\)*.\\)*", "a", 0, {{0, 1}, {0, 0}, {0, 1}, {0, 0}}},
      // Back with no group open at a node passed before the first assertion
      // since the last byte, the registers are kept as without one.
      {"\\(\\)\\1\\(^\\|a\\)*a*", "a", 0, {{0, 1}, {0, 0}, {0, 0}}},
      // ... only where the assertion ends the loop's item, which leads straight
      // back to the node: elsewhere (any assertion outside a +) the node after it
      // is a copy of its own, and the way goes round again.
      {"\\(\\)\\1\\(\\(^\\)\\|a\\)*a*", "a", 0, {{0, 1}, {0, 0}, {0, 1}, {0, 0}}},
      {"\\(\\)\\1\\(^x*\\|a\\)*a*", "a", 0, {{0, 1}, {0, 0}, {0, 1}}},
      {"\\(\\(^\\)\\|b\\|\\)*\\1", "b", 0, {{0, 1}, {0, 1}, {0, 0}}},
      {".\\(\\)\\1\\($\\|\\(\\)\\)*$", "a", 0, {{0, 1}, {1, 1}, {1, 1}, {-1, -1}}},
      // ... and so where an empty match's first assertion ends a group.
      {"\\(\\)\\1\\(^\\|\\(\\)\\)*$", "", 0, {{0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      {"\\(^\\|\\(\\)x\\2\\|\\(\\)\\)*$", "", 0, {{0, 0}, {0, 0}, {-1, -1}, {-1, -1}}},
      // Through an assertion since the last byte, a back-reference does not
      // take the text of a group closed after it where a way through no
      // assertion leads to it; where every way passes one, it does.
      {"\\(\\b\\)?\\(\\)\\2a", "a", 0, {{0, 1}, {-1, -1}, {0, 0}}},
      {"\\(x\\(\\B\\)?\\)\\1", "xx", 0, {{0, 2}, {0, 1}, {-1, -1}}},
      {"\\b\\(\\)\\1a", "a", 0, {{0, 1}, {0, 0}}},
      // ... from the node after the way's last byte or after another set
      // that takes that byte; from the closing node on, assertions or not.
      {"b*\\(\\'\\|b\\)\\1$", "bb", 0, {{0, 2}, {0, 1}}},
      {"b*\\(\\'\\|b\\)\\(\\)\\(\\'\\)\\2", "bb", 0, {{0, 2}, {1, 2}, {2, 2}, {2, 2}}},
      {"b*\\(\\'\\|\\`b\\)\\1$", "bb", 0, {{0, 2}, {2, 2}}},  // no way takes \` b there
      // A back-reference to a text that ended where it stands takes it only
      // where the first copy of the group's closing node met there leads
      // to it: the copy after ^ and $ comes first and fails, so the first
      // branch is taken; after a \> that fails on the byte before, that
      // copy is not met, and with the $ in another group, nor is it the
      // closing node asked for.
      {"\\(\\|^\\($\\|\\)\\2\\)a", "a", 0, {{0, 1}, {0, 0}, {-1, -1}}},
      {"\\(\\|^\\(\\>\\|\\)\\2\\)a", "a", 0, {{0, 1}, {0, 0}, {0, 0}}},
      {"\\(\\|^\\(\\)\\($\\|\\)\\2\\)a", "a", 0, {{0, 1}, {0, 0}, {0, 0}, {0, 0}}},
      // The first copy of the second group's end is the one the empty
      // branch reaches, and it leads to the copy of \2 after the outer $ only.
      {"\\(a\\(\\|\\(\\)$\\)$\\)\\2", "a", 0, {{0, 1}, {0, 1}, {1, 1}, {-1, -1}}},
      // Right after it, where an assertion was passed and the way came
      // back to a node with a group open, a back-reference does not take
      // the text of a later iteration of a + that starts where the first
      // one did, when the first could end there: the way is the first
      // iteration alone, which comes back to the * with the group open and
      // leaves the second group unset. After a byte, or where the way came
      // back to no node, it does.
      {"c\\(\\(\\)*$\\)+\\1", "c", 0, {{0, 1}, {1, 1}, {-1, -1}}},
      {"^\\(^\\)+.\\(\\1\\|.\\1\\)*+", "1", 0, {{0, 1}, {0, 0}, {1, 1}}},
      {"\\($\\)+\\(b\\|\\1\\)*", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      // As in the walk, after an empty first iteration of a + at the end, a
      // second one through an assertion right before a * counts as none.
      {"\\(\\(^x*\\)\\|\\)+\\1", "", 0, {{0, 0}, {0, 0}, {0, 0}}},
      // A group a back-reference refers to is not reported unset after it
      // closed: the C library's engine left the second group unset.
      {"\\(\\(\\)?\\|b\\)*\\2", "b", 0, {{0, 1}, {0, 1}, {1, 1}}},
      // ... but one that no back-reference took on the way stays unset.
      {"\\(b\\|\\(\\)?\\(a\\2\\)*\\)*\\1", "b", 0, {{0, 1}, {0, 1}, {-1, -1}, {-1, -1}}},
      // A back-reference inside the empty iteration given back goes with it;
      // one after it that took its text shows the iteration was taken: the
      // groups it closed without a way around them are reported, but not
      // those the iteration could have left out.
      {"\\(b\\|\\(\\)\\2\\)*", "b", 0, {{0, 1}, {0, 1}, {-1, -1}}},
      {"\\(a\\|\\(\\)\\)*\\1", "a", 0, {{0, 1}, {0, 1}, {-1, -1}}},  // group 1 was given back a text
      // An empty later iteration of a + after an empty first one gives
      // back what it set: \2 fails on its second group, and its third
      // group is given back.
      {"\\(\\(\\)\\|\\(\\)\\)+\\2", "", 0, {{0, 0}, {0, 0}, {0, 0}, {-1, -1}}},
      {"a\\(b*\\(\\)\\|\\(\\)\\)+\\2", "a", 0, {{0, 1}, {1, 1}, {1, 1}, {-1, -1}}},
      // ... but not where the group holds a back-reference.
      {"+\\(\\(\\)\\2\\|\\(\\)\\|\\)+\\2*", "+a", 0, {{0, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {"\\(.\\|\\(\\)\\)+\\1", "ab", 0, {{0, 2}, {1, 2}, {-1, -1}}},
      {"\\(a\\|\\(\\)\\)*\\1*", "a", 0, {{0, 1}, {0, 1}, {-1, -1}}},  // \1* may be left out
      {"\\(b\\|\\(\\)\\(\\)\\)*\\2", "b", 0, {{0, 1}, {0, 1}, {1, 1}, {1, 1}}},
      {"\\`\\(a\\|\\(c*\\(\\)\\)\\)*\\3", "aa", 0, {{0, 2}, {1, 2}, {2, 2}, {2, 2}}},
      {"\\(\\(\\)\\(\\(a\\2\\|\\|\\)+\\|\\)\\)?\\|^\\|",
       "",
       0,
       {{0, 0}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
      // Registers kept on coming back to a node that leave a group unset
      // are taken where a way from there skips the back-reference to it.
      {"\\(a+\\|\\(b*\\)\\)+\\2*", "aa", 0, {{0, 2}, {0, 2}, {-1, -1}}},
      {"\\(a+\\|\\(b*\\)\\)+\\2?", "aa", 0, {{0, 2}, {0, 2}, {-1, -1}}},
      // A group that closes after the registers were kept, leaving them as
      // they are, does not end the way; nor does a group opened bare once
      // an empty iteration around it gave the saved registers back.
      {"\\(\\(\\(\\)?b*\\)\\)*\\2", "bb", 0, {{0, 2}, {0, 2}, {0, 2}, {0, 0}}},
      {"\\($\\|a*\\|\\(\\|\\|\\)\\)*\\1", "aab", 0, {{0, 2}, {0, 2}, {-1, -1}}},
      // Resumed where the way came back with a group open, at a two-way
      // node or a closing node inside a group still open, a group it gave
      // up after opening it anew there, its text before ending there, has
      // the empty text there; not where the way resumes at a byte or a
      // back-reference (the fourth row: the second resume, at \2, undoes
      // the first), nor outside every group, nor on the way out of a loop.
      {"\\(\\(a*\\)\\|b?\\)*\\2x", "aax", 0, {{0, 3}, {0, 2}, {0, 2}}},
      {"\\(\\(\\(a+\\|\\)\\|\\)\\|^\\)*\\3", "aaa", 0, {{0, 3}, {0, 3}, {0, 3}, {0, 3}}},
      {"\\(\\(a*\\)\\|x\\)*\\2", "aaxaa", 0, {{0, 5}, {3, 4}, {3, 4}}},
      {"\\(\\(a*\\)\\|\\)*\\2x", "aax", 0, {{0, 3}, {0, 1}, {0, 1}}},
      {".\\(b*\\)*b*.\\1", "aba", 0, {{0, 3}, {1, 1}}},                         // no group open at the choice
      {"\\(^\\(.??\\)++\\b.?\\2*\\)?\\2", "b(b", 0, {{0, 3}, {0, 2}, {0, 1}}},  // a loop's choice
      // Coming back to a copy after the assertion that ended a group holds
      // in the first iteration of a `+` as under `*`.
      {"\\(c\\($\\)*\\|\\)+\\2", "c", 0, {{0, 1}, {1, 1}, {1, 1}}},
      // A hidden later iteration's text is taken where the way found takes a
      // text of its length there, unless that iteration went round a loop of
      // the first one again.
      {"\\(\\|c\\)+c*\\1", "c", 0, {{0, 1}, {0, 1}}},
      {"\\(c*\\|b*\\)+c*\\1", "c", 0, {{0, 1}, {0, 1}}},
      {"\\(c*\\)+c*\\1", "c", 0, {{0, 1}, {0, 0}}},
      // The registers are those of one way: where the rules above put
      // together registers that no way gives, the next way is taken. The
      // bare resume left the `a` out of group 1 here, and the empty
      // iteration then gave back c; two empty iterations set both groups.
      {"\\(c\\|.\\(\\)*\\|\\)*\\1", "ca", 0, {{0, 2}, {2, 2}, {-1, -1}}},
      {"\\(\\(\\)\\|\\(^\\)*$\\)*\\3", "", 0, {{0, 0}, {0, 0}, {-1, -1}, {0, 0}}},
      {"\\(\\(\\($\\)\\(\\)+?\\3\\|\\)?.+?b*+\\(\\)+?\\|\\)+",
       "*",
       0,
       {{0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {-1, -1}}},
      // After the $, the end the way leaving \2* out reaches is not the copy
      // the walk ends at: with the second group left open there, the way
      // just fails, and the empty branch closes the group.
      {"b\\(\\(\\(\\)+\\|\\|\\)$\\)\\2*", "b", 0, {{0, 1}, {1, 1}, {1, 1}, {-1, -1}}},
      // A back-reference takes a non-empty text: of the ways through the
      // group to that text's end, the last that passes an assertion after
      // the text's last byte gives the registers; with none, the first.
      {"\\(a\\|a\\b\\(\\)\\)-\\1", "a-a", 0, {{0, 3}, {0, 1}, {1, 1}}},
      {"\\(a\\b\\(\\)\\|a\\b\\(\\)\\|a\\)-\\1", "a-a", 0, {{0, 3}, {0, 1}, {-1, -1}, {1, 1}}},
      {"\\(a\\(\\)\\|a\\(\\)\\)-\\1", "a-a", 0, {{0, 3}, {0, 1}, {1, 1}, {-1, -1}}},
      {"\\(a\\|a\\b\\(\\)\\)-\\1*", "a-", 0, {{0, 2}, {0, 1}, {-1, -1}}},
      // A way passing the same assertions as one before it does not count.
      {"\\(b*\\(.a*\\)\\B\\)\\1", "baba", 0, {{0, 4}, {0, 2}, {1, 2}}},
      {"\\(\\(a\\(\\)\\|a\\>\\(\\)\\|a\\(\\)\\)\\b\\)-\\1",
       "a-a",
       0,
       {{0, 3}, {0, 1}, {0, 1}, {-1, -1}, {1, 1}, {-1, -1}}},
      {"\\(a\\b\\(\\)\\|\\(a\\(\\)\\|a\\(\\)\\)\\b\\)-\\1",
       "a-a",
       0,
       {{0, 3}, {0, 1}, {-1, -1}, {0, 1}, {1, 1}, {-1, -1}}},
      // An empty match goes over the copies made after the assertions where
      // no `+` comes before a byte.
      {"x+\\|\\b\\(_\\|\\|\\(\\)\\)*\\2*", "a", 1, {{1, 1}, {1, 1}, {1, 1}}},
      // Where the C library's engine reported more than a group matched,
      // no match at all, or a shorter one: the answers of the ways the
      // pattern matches.
      {"\\(.\\(\\)?\\)*", "aaa", 0, {{0, 3}, {2, 3}, {1, 1}}},     // group 1 was (0,3)
      {"\\(b*\\|a\\)*\\1.", "b)", 0, {{0, 2}, {0, 1}}},            // group 1 was (0,0)
      {"\\(x\\(\\)*\\)\\1", "xx", 0, {{0, 2}, {0, 1}, {-1, -1}}},  // no match
      {"\\(^\\)?\\1", "-", 0, {{0, 0}, {0, 0}}},                   // no match
      {"\\(a*\\)*\\1b", "ab", 0, {{0, 2}, {0, 1}}},                // no match at 0
      {"^\\(a\\|b?\\(,?\\|\\([^d]b*\\)\\3\\|\\)\\)+\\1",
       "a",
       0,
       {{0, 1}, {0, 1}, {-1, -1}, {-1, -1}}},  // no match; as its `*` form gives
  };
  regex_registers regs;
  regex_registers_init(&regs);
  for (const auto &row : rows) {
    regex_pattern re;
    ASSERT_EQ(regex_compile(&re, row.pattern, strlen(row.pattern)), nullptr) << row.pattern;
    size_t len = strlen(row.subject);
    long pos = regex_search(&re, row.subject, len, row.start, len - row.start, &regs);
    EXPECT_EQ(pos, row.regs[0][0]) << row.pattern;
    if (pos >= 0) {
      ASSERT_GT(regs.num_regs, re.re_nsub) << row.pattern;
      for (size_t i = 0; i <= re.re_nsub; i++) {
        EXPECT_EQ(regs.start[i], row.regs[i][0]) << row.pattern << " register " << i;
        EXPECT_EQ(regs.end[i], row.regs[i][1]) << row.pattern << " register " << i;
      }
    }
    regex_free(&re);
  }
  regex_registers_free(&regs);
}

// Deep nesting compiles without recursion and matches in linear time.
TEST(Regex, DeeplyNestedGroups) {
  std::string pattern;
  for (int i = 0; i < 50000; i++) pattern += "\\(";
  pattern += "x";
  for (int i = 0; i < 50000; i++) pattern += "\\)";
  regex_pattern re;
  regex_registers regs;
  regex_registers_init(&regs);
  ASSERT_EQ(regex_compile(&re, pattern.data(), pattern.size()), nullptr);
  EXPECT_EQ(re.re_nsub, 50000u);
  ASSERT_EQ(regex_search(&re, "ax", 2, 0, 2, &regs), 1);
  EXPECT_EQ(regs.start[50000], 1);
  EXPECT_EQ(regs.end[50000], 2);
  regex_free(&re);
  regex_registers_free(&regs);
}

TEST(Regex, LongRunsOfOperatorsCompileQuickly) {
  // Each plus sign used to double the library's compile memory.
  std::string pattern = "x";
  for (int i = 0; i < 60; i++) pattern += "+";
  pattern += "-\\(y\\)";
  for (int i = 0; i < 60; i++) pattern += "+?";
  pattern += "\\>";
  for (int i = 0; i < 60; i++) pattern += "*+";
  regex_pattern re;
  ASSERT_EQ(regex_compile(&re, pattern.data(), pattern.size()), nullptr);
  EXPECT_EQ(regex_search(&re, "axx-yy*b", 8, 0, 8, nullptr), 1);
  regex_free(&re);
}

// A back-reference to a group of literal text always matches that text, so
// the pattern finds what it finds with each reference written out as a copy
// of the group: over random patterns and subjects, the same match or, where
// no match exists, -1 (where a search may rule matches out early).
TEST(Regex, BackReferencesFindWhatTheirTextFinds) {
  const char *groups[] = {"a", "b", "ab", "ba", "aa", "x"};
  const char *pieces[] = {"a",    "b",   "x",   ".",   "*",   "+",   "?",  "^",   "$",   "[ab]",
                          "[^a]", "\\w", "\\<", "\\b", "\\`", "\\'", "\n", "\\1", "\\1", "\\1"};
  const char subject_bytes[] = "aabbx \n";
  unsigned seed = 11;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int none = 0, found = 0;
  for (int round = 0; round < 6000; round++) {
    const char *group = groups[next(sizeof groups / sizeof *groups)];
    std::string pattern = std::string("\\(") + group + "\\)", written_out = pattern;
    for (unsigned i = 0, n = 1 + next(5); i < n; i++) {
      const char *piece = pieces[next(sizeof pieces / sizeof *pieces)];
      // An operator right after the group would repeat it: then the group
      // need not match at all, and a reference to it matches nothing.
      if (i == 0 && strchr("*+?", piece[0])) piece = "a";
      pattern += piece;
      written_out += strcmp(piece, "\\1") ? piece : std::string("\\(") + group + "\\)";
    }
    regex_pattern re, copy;
    ASSERT_EQ(regex_compile(&re, pattern.data(), pattern.size()), nullptr) << pattern;
    ASSERT_EQ(regex_compile(&copy, written_out.data(), written_out.size()), nullptr) << written_out;
    regex_registers regs, copy_regs;
    regex_registers_init(&regs);
    regex_registers_init(&copy_regs);
    for (int s = 0; s < 8; s++) {
      std::string subject;
      for (unsigned i = 0, n = next(12); i < n; i++) subject += subject_bytes[next(sizeof subject_bytes - 1)];
      size_t start = subject.empty() ? 0 : next(static_cast<unsigned>(subject.size()));
      size_t range = subject.size() - start;
      long pos = regex_search(&re, subject.data(), subject.size(), start, range, &regs);
      long expected = regex_search(&copy, subject.data(), subject.size(), start, range, &copy_regs);
      ASSERT_EQ(pos, expected) << "pattern " << pattern << " subject " << subject << " from " << start;
      if (pos < 0) {
        none++;
        continue;
      }
      found++;
      ASSERT_EQ(regs.end[0], copy_regs.end[0]) << "pattern " << pattern << " subject " << subject;
    }
    regex_registers_free(&regs);
    regex_registers_free(&copy_regs);
    regex_free(&re);
    regex_free(&copy);
  }
  EXPECT_GT(none, 20000);
  EXPECT_GT(found, 1000);
}

TEST(Regex, BackReferencesAnswerLongSubjectsAtOnce) {
  // Searched position by position, a pattern with back-references can take
  // time exponential in the subject length.
  std::string subject;
  for (int i = 0; i < 500000; i++) subject += "ab";
  const struct {
    const char *pattern;
    long pos;
  } rows[] = {
      {"\\(.*\\)\\1x", -1},  // no x anywhere
      {"\\(b\\)\\1", -1},    // no doubled b
      {"\\(^a\\)\\1b", -1},  // an anchored group
      {"\\(ab\\)\\1", 0},   {"a", 0},
  };
  for (const auto &row : rows) {
    regex_pattern re;
    ASSERT_EQ(regex_compile(&re, row.pattern, strlen(row.pattern)), nullptr);
    EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, subject.size(), nullptr), row.pos)
        << row.pattern;
    regex_free(&re);
  }
}

// Where a match is possible, the ways of splitting a text among nested
// loops before a back-reference multiply with its length; the search
// follows each state (node, position, texts referred to) once. This took
// hours before.
TEST(Regex, BackReferencesFollowEachStateOnce) {
  std::string subject = "c";
  for (int i = 0; i < 40; i++) subject += "(+..?\?";
  subject += "aac$(";
  const char *pattern = "c\\|^\\(.\\(\\W+?\\|\\)+\\|$\\|\\)++$\\2";
  regex_pattern re;
  ASSERT_EQ(regex_compile(&re, pattern, strlen(pattern)), nullptr);
  regex_registers regs;
  regex_registers_init(&regs);
  EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, 0, &regs), 0);
  EXPECT_EQ(regs.end[0], static_cast<long>(subject.size()) - 1);
  regex_registers_free(&regs);
  regex_free(&re);
}

// Where the searches for the registers find no way under their own rules,
// the splits of a text among nested loops multiply too: each kind of search
// follows a state once and takes at most a few million steps, and the last
// follows the states of the first search. 14 bytes took minutes before.
TEST(Regex, RegisterSearchesTakeBoundedTime) {
  const char *pattern = "\\b\\(\\(.*+\\(.??\\|\\)+\\)+\\|\\)\\1";
  regex_pattern re;
  ASSERT_EQ(regex_compile(&re, pattern, strlen(pattern)), nullptr);
  for (size_t n : {14, 40, 1000}) {
    std::string subject(n, 'a');
    regex_registers regs;
    regex_registers_init(&regs);
    EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, 0, &regs), 0);
    EXPECT_EQ(regs.end[0], static_cast<long>(n));
    EXPECT_EQ(regs.start[1], 0);
    EXPECT_EQ(regs.end[1], static_cast<long>(n / 2)) << n;
    regex_registers_free(&regs);
  }
  regex_free(&re);
}

// The first search of a pattern with back-references, which finds the
// longest end, over long subjects where the ways of splitting the text
// among loops multiply: it stops at an end the widened program cannot pass
// (that program takes a back-reference to a group with assertions as any
// text of the group's bytes), takes only the nodes from which some end is
// still reached, and counts a closed group by its text, not its place.
// Each took minutes or more before; together they take well under a
// second.
TEST(Regex, FirstSearchOverLongSubjects) {
  const struct {
    const char *pattern;
    const char *piece;  // repeated `count` times, then `last`
    size_t count;
    const char *last;
    long end;  // of the match at 0; group 1 (start, end)
    long group_start, group_end;
  } rows[] = {
      // The longest end the widened program allows.
      {"\\(a*\\)*\\1*", "a", 2000, "b", 2000, 0, 2000},
      // No end past 0: no b.
      {"\\(.+\\)*\\(\\1b+\\|^\\|*\\)", "(", 2000, "", 0, -1, -1},
      // No text of \2 goes past the newline.
      {".\\(\\(\\'aa\\|\\<c\\|.a*\\)*\\)\\2", "a", 2000, "\n", 2000, 1, 1999},
      // The texts of a run count by their length.
      {"^\\(\\(^b\\?\\|[_]*.+\\)*+\\2**\\2\\?**\\)++$\\|", "_", 600, "b", 0, -1, -1},
      // Nor does one of \1, which holds \2.
      {"\\(\\(c+?.*\\)+?\\2\\)+\\1", ".(", 89, ".\n", 179, 0, 179},
  };
  for (const auto &row : rows) {
    std::string subject;
    for (size_t i = 0; i < row.count; i++) subject += row.piece;
    subject += row.last;
    regex_pattern re;
    ASSERT_EQ(regex_compile(&re, row.pattern, strlen(row.pattern)), nullptr);
    regex_registers regs;
    regex_registers_init(&regs);
    EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, subject.size(), &regs), 0) << row.pattern;
    EXPECT_EQ(regs.end[0], row.end) << row.pattern;
    EXPECT_EQ(regs.start[1], row.group_start) << row.pattern;
    EXPECT_EQ(regs.end[1], row.group_end) << row.pattern;
    regex_registers_free(&regs);
    regex_free(&re);
  }
}

// A search from many starts, none of which has a match: 17 seconds before
// for 800 a's, each start trying every split of the a's after it.
TEST(Regex, FirstSearchesShareStatesAcrossStarts) {
  std::string subject = std::string(800, 'a') + "-ca";
  const char *pattern = "\\(.+a\\)*-\\1";
  regex_pattern re;
  ASSERT_EQ(regex_compile(&re, pattern, strlen(pattern)), nullptr);
  EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, subject.size(), nullptr), -1);
  subject.replace(801, 2, "aa");  // the last iteration's aa again
  EXPECT_EQ(regex_search(&re, subject.data(), subject.size(), 0, subject.size(), nullptr), 0);
  regex_free(&re);
}
