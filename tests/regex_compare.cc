// Compares the program's regular-expression engine with the reference of
// tests/regex_oracle.h on random patterns over the whole dialect and
// random short subjects.
//
//   qz_regex_compare [--seed N] [--cases N] [--show K]
//   qz_regex_compare --slow MS [--seed N] [--cases N] [--skip N]
//
// With --slow, the hunt for slow searches: the same patterns on longer
// subjects (20 to 2000 bytes, a run of one byte, a repeated piece or
// random bytes), searched by the engine alone; every compilation or
// search over MS milliseconds is printed with its time and the number of
// its pattern in the seed's stream; --skip N starts at pattern N.
//
// A case is one comparison: the compilation of a pattern, or one search of
// a subject (from a start offset over a range, with or without registers).
// What the oracle fails on or takes too long for is not a case (see
// compared_pattern). Prints the first K differences (20 by default), then
// "N cases, D differences"; exits 1 when there was any.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <string>

#include <unistd.h>

#include "tests/regex_oracle.h"

namespace {

struct random_bits {
  uint64_t state;
  uint64_t next() {
    // splitmix64: fast, and every seed gives a different stream.
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T &pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

// A byte that stands for itself in a pattern: mostly a few letters that
// the subjects contain, sometimes a byte that is special elsewhere, a
// newline, a NUL or a byte of the upper half.
char literal_byte(random_bits &r) {
  static const char common[] = "aaabbbcc";
  static const char other[] = " _-]}{()|\n*.,";
  static const char rare[] = {'\0', '\x80', '\xe9', '\xff', 'A', 'z', '0'};
  unsigned k = r.below(100);
  if (k < 80) return common[r.below(sizeof common - 1)];
  if (k < 96) return other[r.below(sizeof other - 1)];
  return rare[r.below(sizeof rare)];
}

// A byte inside a bracket expression or a collating element.
char bracket_byte(random_bits &r) {
  static const char bytes[] = "abcabcde-]^\\[.=:_ \n*";
  if (r.chance(3)) return r.chance(50) ? '\0' : '\xe9';
  return bytes[r.below(sizeof bytes - 1)];
}

// One end of a range, or a member on its own: a byte, a collating symbol
// (one byte, several, none), or an equivalence class.
void bracket_element(random_bits &r, std::string *out) {
  unsigned k = r.below(100);
  if (k < 70) {
    out->push_back(k < 50 ? "abcde"[r.below(5)] : bracket_byte(r));
    return;
  }
  char kind = k < 85 ? '.' : '=';
  out->push_back('[');
  out->push_back(kind);
  unsigned n = r.chance(80) ? 1 : r.below(3);  // [.ab.] and [..] are errors
  for (unsigned i = 0; i < n; i++) out->push_back(r.chance(85) ? "abc-]."[r.below(6)] : bracket_byte(r));
  if (r.chance(97)) {
    out->push_back(kind);
    out->push_back(']');
  }
}

void bracket(random_bits &r, std::string *out) {
  out->push_back('[');
  if (r.chance(30)) out->push_back('^');
  if (r.chance(10)) out->push_back(']');  // a member when first
  if (r.chance(6)) out->push_back('-');
  for (unsigned i = 0, n = 1 + r.below(3); i < n; i++) {
    unsigned k = r.below(100);
    if (k < 25) {
      bracket_element(r, out);
      out->push_back('-');
      bracket_element(r, out);
      if (r.chance(10)) {  // [a-c-e]
        out->push_back('-');
        bracket_element(r, out);
      }
    } else if (k < 30) {
      out->append(r.chance(70) ? "[:alpha:]" : "[:");
    } else {
      bracket_element(r, out);
    }
  }
  if (r.chance(6)) out->push_back('-');
  if (r.chance(96)) out->push_back(']');
}

const char *const escapes[] = {"\\w", "\\W", "\\s",  "\\S", "\\n", "\\.", "\\*", "\\[", "\\]",
                               "\\^", "\\$", "\\\\", "\\+", "\\?", "\\{", "\\}", "\\a", "\\-"};
const char *const assertions[] = {"\\b", "\\B", "\\<", "\\>", "\\`", "\\'"};
const char *const operators[] = {"*", "*", "*", "+", "+", "?", "?", "**", "+?", "*+", "??", "++"};

// Well-formed patterns: nested groups with alternation and repetition,
// back-references to groups closed before them (sometimes to others).
struct structure {
  random_bits &r;
  std::string out;
  unsigned groups = 0;  // opened so far
  unsigned closed = 0;  // bit k: group k+1 is closed
  size_t budget;

  void alternatives(unsigned depth) {
    unsigned n = r.chance(70) ? 1 : 2 + r.below(2);
    for (unsigned i = 0; i < n; i++) {
      if (i) out += "\\|";
      sequence(depth, i + 1 == n);
    }
  }

  void sequence(unsigned depth, bool last) {
    if (r.chance(12)) out.push_back('^');
    if (r.chance(4)) out += r.pick(operators);  // literal here
    unsigned n = r.below(5);
    for (unsigned i = 0; i < n && out.size() < budget; i++) piece(depth);
    if (r.chance(10)) out.push_back('$');
    (void)last;
  }

  void piece(unsigned depth) {
    unsigned k = r.below(100);
    if (k < 6) {
      out += r.pick(assertions);
      if (r.chance(10)) out += r.pick(operators);  // literal after an assertion
      return;
    }
    if (k < 28 && depth < 3 && groups < 9) {
      unsigned g = groups++;
      out += "\\(";
      if (!r.chance(8)) alternatives(depth + 1);  // else the empty group
      out += "\\)";
      closed |= 1u << g;
    } else if (k < 44 && groups) {
      // Mostly a closed group; now and then an open or missing one.
      unsigned g = r.below(groups + 1);
      if (closed && r.chance(92)) do
          g = r.below(groups);
        while (!(closed & (1u << g)));
      out.push_back('\\');
      out.push_back(static_cast<char>('1' + g));
    } else if (k < 52) {
      bracket(r, &out);
    } else if (k < 60) {
      out.push_back('.');
    } else if (k < 67) {
      out += r.pick(escapes);
    } else {
      out.push_back(literal_byte(r));
    }
    if (r.chance(30)) out += r.pick(operators);
  }
};

// Malformed patterns as often as not: tokens strung together at random.
void token_soup(random_bits &r, std::string *out) {
  static const char *const tokens[] = {
      "a",    "b",    "c",   "a",       "b",      ".",   "*",   "+",   "?",   "^",    "$",   "\\(",
      "\\(",  "\\)",  "\\)", "\\|",     "\\{",    "\\}", "{",   "}",   "(",   ")",    "|",   "[",
      "]",    "[^",   "-",   "[.",      ".]",     "[=",  "=]",  "[:",  ":]",  "\\",   "\\1", "\\2",
      "\\9",  "\\w",  "\\W", "\\s",     "\\S",    "\\b", "\\B", "\\<", "\\>", "\\`",  "\\'", "\\n",
      "\\+",  "\\?",  "\n",  "\\.",     "\\*",    "\\[", "\\]", "\\^", "\\$", "\\\\", " ",   "_",
      "[ab]", "[^a]", "a-c", "\\(a\\)", "\\(\\)", "a*",  "\\1*"};
  for (unsigned i = 0, n = 1 + r.below(8); i < n; i++) {
    if (r.chance(3)) {
      out->push_back(literal_byte(r));
    } else {
      out->append(r.pick(tokens));
    }
  }
  if (r.chance(5)) out->push_back('\\');  // trailing backslash
}

// A pattern of fixed shape that is known to be hard: nested repeated
// groups, groups that match empty text, back-references to them.
void nested_repetition(random_bits &r, std::string *out) {
  static const char *const shapes[] = {
      "\\(\\(a*\\)*\\)*", "\\(a\\|\\(b\\)\\)*", "\\(a*\\)*", "\\(\\(a\\)\\|b\\)*\\2", "\\(a*\\)*\\1",
      "\\(\\)*", "\\(\\(\\)\\|a\\)*", "\\(a\\|\\)*b", "\\(a\\|ab\\)\\(c\\|bcd\\)",
      "\\(a*\\)\\(ab\\)*\\(b*\\)", "\\(a*\\)\\+\\1", "\\(^a\\)*", "\\(a$\\)*", "\\(\\<a\\)*",
      "\\(a\\|b\\)*\\1", "\\(\\(a\\|b\\)*\\)\\2", "\\(a\\?\\)\\{2\\}", "\\(.\\)\\1*",
      // More groups than back-references can name.
      "\\(a\\)\\(b*\\)\\(\\)\\(a\\|b\\)*\\(c\\)\\(\\(a\\)*\\)\\(.\\)\\(\\)\\(b\\)\\(a*\\)\\(\\(b\\)\\|c\\)"};
  out->append(r.pick(shapes));
  if (r.chance(50)) out->append(r.pick(operators));
  if (r.chance(40)) out->push_back("ab."[r.below(3)]);
}

std::string random_pattern(random_bits &r) {
  unsigned k = r.below(100);
  if (k < 55) {
    structure s{r, std::string(), 0, 0, 8 + r.below(24)};
    s.alternatives(0);
    if (s.closed && r.chance(35)) {
      // A back-reference after everything, where all groups are closed.
      s.out.push_back('\\');
      s.out.push_back(static_cast<char>('1' + r.below(s.groups)));
      if (r.chance(30)) s.out += r.pick(operators);
    }
    return s.out;
  }
  std::string out;
  if (k < 90) {
    token_soup(r, &out);
  } else {
    nested_repetition(r, &out);
  }
  return out;
}

// A subject over a small alphabet: a fixed one, or the pattern's own bytes.
std::string random_subject(random_bits &r, const std::string &alphabet) {
  std::string s;
  unsigned n = r.chance(10) ? 0 : r.chance(70) ? r.below(8) : r.below(15);
  for (unsigned i = 0; i < n; i++) s.push_back(alphabet[r.below(static_cast<unsigned>(alphabet.size()))]);
  return s;
}

std::string subject_alphabet(random_bits &r, const std::string &pattern) {
  static const char *const fixed[] = {"ab", "abc", "abc \n_*", "a", "ab\n", "abc-] .*"};
  if (r.chance(60)) return r.pick(fixed);
  std::string out = "ab";
  for (char c : pattern)
    if (c != '\\' && out.find(c) == std::string::npos) out.push_back(c);
  return out;
}

// ------------------------------------------------------------ slow hunt

// A longer subject, 20 to 2000 bytes, of a shape that makes searches
// work hard: one byte repeated, a short piece repeated, or random bytes
// of the alphabet; a third of them end in a byte that spoils a match.
std::string long_subject(random_bits &r, const std::string &alphabet, std::string *shape) {
  size_t n = 20 + (r.chance(50) ? r.below(80) : r.chance(70) ? r.below(400) : r.below(1981));
  auto byte = [&]() { return alphabet[r.below(static_cast<unsigned>(alphabet.size()))]; };
  std::string s;
  unsigned k = r.below(100);
  if (k < 45) {
    char c = byte();
    s.assign(n, c);
    *shape = std::string("run of ") + c_escaped(&c, 1);
  } else if (k < 80) {
    std::string piece;
    for (unsigned i = 0, p = 2 + r.below(3); i < p; i++) piece.push_back(byte());
    while (s.size() < n) s += piece;
    s.resize(n);
    *shape = "repeated " + c_escaped(piece.data(), piece.size());
  } else {
    for (size_t i = 0; i < n; i++) s.push_back(byte());
    *shape = "random";
  }
  if (r.chance(33)) {
    static const char spoilers[] = "xb\n-a";
    char c = spoilers[r.below(sizeof spoilers - 1)];
    s.back() = c;
    *shape += " ending in " + c_escaped(&c, 1);
  }
  return s;
}

// The case being searched, for the watchdog to show.
char hunt_case[4096];
volatile size_t hunt_case_length;

void on_hang(int) {
  const char text[] = "hang (over 20 s): ";
  if (write(STDOUT_FILENO, text, sizeof text - 1) < 0 ||
      write(STDOUT_FILENO, hunt_case, hunt_case_length) < 0 || write(STDOUT_FILENO, "\n", 1) < 0)
    _exit(3);
  _exit(3);
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Searches longer subjects with the engine alone and prints every
// compilation or search that takes over ms milliseconds; a search of over
// 20 seconds ends the run with its case. The first skip patterns are left
// out.
int hunt_slow(unsigned long long seed, unsigned long long cases, unsigned long long ms,
              unsigned long long skip) {
  signal(SIGALRM, on_hang);
  random_bits patterns{seed};
  for (unsigned long long i = 0; i < skip; i++) patterns.next();
  unsigned long long done = 0, slow = 0, index = skip;
  regex_registers regs;
  regex_registers_init(&regs);
  while (done < cases) {
    random_bits r{patterns.next()};
    std::string pattern = random_pattern(r);
    regex_pattern re;
    std::string quoted =
        "pattern " + std::to_string(index++) + " " + c_escaped(pattern.data(), pattern.size());
    snprintf(hunt_case, sizeof hunt_case, "compile %s", quoted.c_str());
    hunt_case_length = strlen(hunt_case);
    alarm(20);
    double t0 = now_ms();
    const char *error = regex_compile(&re, pattern.data(), pattern.size());
    double t = now_ms() - t0;
    alarm(0);
    done++;
    if (t > static_cast<double>(ms)) {
      printf("%.0f ms compile %s\n", t, quoted.c_str());
      slow++;
    }
    if (!error) {
      std::string alphabet = subject_alphabet(r, pattern);
      for (unsigned i = 0, n = 1 + r.below(4); i < n && done < cases; i++) {
        std::string shape;
        std::string subject = long_subject(r, alphabet, &shape);
        size_t len = subject.size(), start = 0, range = len;
        unsigned k = r.below(100);
        if (k >= 70 && k < 85) range = 0;
        if (k >= 85) start = r.below(static_cast<unsigned>(len));
        snprintf(hunt_case, sizeof hunt_case, "%s length %zu %s start %zu range %zu", quoted.c_str(), len,
                 shape.c_str(), start, range);
        hunt_case_length = strlen(hunt_case);
        alarm(20);
        t0 = now_ms();
        long pos = regex_search(&re, subject.data(), len, start, range, &regs);
        t = now_ms() - t0;
        alarm(0);
        done++;
        if (t > static_cast<double>(ms)) {
          printf("%.0f ms %s: %ld\n", t, hunt_case, pos);
          fflush(stdout);
          slow++;
        }
      }
    }
    regex_free(&re);
  }
  regex_registers_free(&regs);
  printf("%llu cases, %llu slow\n", done, slow);
  return slow ? 1 : 0;
}

bool parse_number(const char *text, unsigned long long *value) {
  char *end;
  errno = 0;
  *value = strtoull(text, &end, 10);
  return *text && !*end && errno == 0;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long long seed = 1, cases = 100000, show = 20, slow = 0, skip = 0;
  for (int i = 1; i < argc; i++) {
    // --case PATTERN SUBJECT START RANGE: compare that one search and show
    // both answers, for looking into a difference the run printed.
    if (!strcmp(argv[i], "--case") && i + 4 < argc) {
      unsigned long long start, range;
      if (!parse_number(argv[i + 3], &start)) return 2;
      range = !strcmp(argv[i + 4], "max") ? SIZE_MAX : 0;
      if (!range && !parse_number(argv[i + 4], &range)) return 2;
      std::string difference = compare_case(argv[i + 1], argv[i + 2], start, range, true);
      if (difference.empty()) {
        // Both agree: show the answer.
        regex_pattern re;
        regex_registers regs;
        regex_registers_init(&regs);
        regex_compile(&re, argv[i + 1], strlen(argv[i + 1]));
        long pos = regex_search(&re, argv[i + 2], strlen(argv[i + 2]), start, range, &regs);
        printf("same: %ld", pos);
        for (size_t r = 0; pos >= 0 && r <= re.re_nsub; r++) printf(" (%ld,%ld)", regs.start[r], regs.end[r]);
        printf("\n");
        regex_registers_free(&regs);
        regex_free(&re);
      } else {
        printf("%s\n", difference.c_str());
      }
      return difference.empty() ? 0 : 1;
    }
    if (!strcmp(argv[i], "--check-all")) {
      compare_check_all = true;
      continue;
    }
    unsigned long long *target = !strcmp(argv[i], "--seed")    ? &seed
                                 : !strcmp(argv[i], "--cases") ? &cases
                                 : !strcmp(argv[i], "--show")  ? &show
                                 : !strcmp(argv[i], "--slow")  ? &slow
                                 : !strcmp(argv[i], "--skip")  ? &skip
                                                               : nullptr;
    if (!target || i + 1 >= argc || !parse_number(argv[++i], target)) {
      fprintf(stderr,
              "usage: %s [--seed N] [--cases N] [--show K] [--check-all] [--slow MS [--skip N]] | --case "
              "PATTERN SUBJECT START "
              "RANGE\n",
              argv[0]);
      return 2;
    }
  }
  if (slow) return hunt_slow(seed, cases, slow, skip);
  // Each pattern and its searches draw from a stream of their own, so that
  // the cases of a seed stay the same whatever the oracle abandons.
  random_bits patterns{seed};
  // A justified difference is one where enumerating every way the pattern
  // can match shows the reference wrong and the engine right; where the
  // subject is too long to enumerate, a group reported with a text it
  // cannot match, or a no-match where one way to an end exists, shows the
  // reference wrong, and the engine's answer must pass the same checks.
  unsigned long long done = 0, differences = 0, justified = 0;
  auto record = [&](const std::string &difference) {
    done++;
    if (difference.empty()) return;
    bool ok = difference.compare(0, 10, "justified ") == 0;
    if ((ok ? justified : differences)++ < show) printf("%s\n", difference.c_str());
  };
  while (done < cases) {
    random_bits r{patterns.next()};
    std::string pattern = random_pattern(r);
    compared_pattern c;
    std::string difference = compare_compile(&c, pattern.data(), pattern.size());
    if (!c.oracle_abandoned) record(difference);
    if (c.searchable) {
      std::string alphabet = subject_alphabet(r, pattern);
      for (unsigned s = 0, n = 2 + r.below(5); s < n && done < cases && c.searchable; s++) {
        std::string subject = random_subject(r, alphabet);
        size_t len = subject.size();
        for (unsigned k = 0, m = 1 + r.below(3); k < m && done < cases; k++) {
          size_t start = 0, range = len;
          unsigned shape = r.below(100);
          if (shape >= 40) start = r.below(static_cast<unsigned>(len + 1));
          if (shape >= 40 && shape < 65)
            range = len - start;
          else if (shape >= 65 && shape < 80)
            range = 0;
          else if (shape >= 80 && shape < 95)
            range = r.below(static_cast<unsigned>(len - start + 2));
          else if (shape >= 95)
            range = SIZE_MAX;
          difference = compare_search(&c, subject.data(), len, start, range, r.chance(75));
          if (c.oracle_abandoned) break;
          record(difference);
        }
      }
    }
    compare_free(&c);
  }
  if (size_t abandoned = oracle_abandoned_patterns())
    printf("%zu patterns abandoned: the oracle failed or took too long\n", abandoned);
  printf("%llu cases, %llu differences, %llu more where the reference is wrong\n", done, differences,
         justified);
  return differences ? 1 : 0;
}
