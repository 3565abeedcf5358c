#include "src/qz.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Result {
  std::string out, err;
};

// Runs format with the given format text and values.
Result format(std::vector<const char *> args) {
  std::vector<token_value> values(args.size());
  std::vector<token_value *> argv;
  for (size_t i = 0; i < args.size(); i++) {
    values[i].kind = VALUE_TEXT;
    values[i].u.text = const_cast<char *>(args[i]);
    argv.push_back(&values[i]);
  }
  obstack obs;
  obstack_init(&obs);
  testing::internal::CaptureStderr();
  expand_format(&obs, static_cast<int>(argv.size()), argv.data());
  Result r;
  r.err = testing::internal::GetCapturedStderr();
  r.out.assign(obstack_base(&obs), obstack_object_size(&obs));
  obstack_free(&obs, nullptr);
  return r;
}

struct Case {
  std::vector<const char *> args;
  const char *out;
  const char *err;  // without the "qz: " prefix; "" for none
};

const Case cases[] = {
    {{"%d", "12abc"}, "12", "non-numeric argument 12abc"},
    {{"%d", "abc"}, "0", "non-numeric argument abc"},
    {{"%d", " 5"}, "5", "leading whitespace ignored"},
    {{"%d", "2147483648"}, "-2147483648", "numeric overflow detected"},
    {{"%d", "99999999999999999999"}, "-1", "numeric overflow detected"},
    {{"%ld", "2147483648"}, "2147483648", ""},
    {{"%d", ""}, "0", "empty string treated as 0"},
    {{"%d"}, "0", ""},
    {{"[%s]"}, "[]", ""},
    {{"%5s|%-5s|", "ab", "cd"}, "   ab|cd   |", ""},
    {{"%.2s", "abc"}, "ab", ""},
    {{"%*d", "-4", "7"}, "7   ", ""},
    {{"%.*f", "-1", "2.5"}, "2.500000", ""},
    {{"%c", "65"}, "A", ""},
    {{"[%c]", "0"}, "[]", ""},
    {{"%x %X %o %#x", "255", "255", "255", "255"}, "ff FF 377 0xff", ""},
    {{"%+d|% d|%05d", "5", "5", "-42"}, "+5| 5|-0042", ""},
    {{"%.3f", "3.14159"}, "3.142", ""},
    {{"%e", "1"}, "1.000000e+00", ""},
    {{"%g", "0.0001"}, "0.0001", ""},
    {{"%'d", "1234567"}, "1234567", ""},
    {{"%f", "0x10"}, "16.000000", ""},
    {{"%a", "1"}, "0x1p+0", ""},
    {{"%F", "inf"}, "INF", ""},
    {{"%f", "1e-400"}, "0.000000", "numeric overflow detected"},
    {{"%hd", "65537"}, "1", ""},
    {{"%hhd", "257"}, "1", ""},
    {{"%u", "-1"}, "4294967295", ""},
    {{"%i", "7"}, "7", ""},
    {{"%lld", "5"}, "d", "Warning: unrecognized specifier in `%lld'"},
    {{"%*z|%d", "5", "6"}, "|6", "Warning: unrecognized specifier in `%*z|%d'"},
    {{"100%%"}, "100%", ""},
    {{"a%-%b"}, "ab", "Warning: unrecognized specifier in `a%-%b'"},
    {{"%-+-5d|", "3"}, "+3   |", ""},
    {{"x%"}, "x", "Warning: unrecognized specifier in `x%'"},
    {{"%5"}, "", "Warning: unrecognized specifier in `%5'"},
    {{"%d", "1", "surplus"}, "1", ""},
};

// Each of these is forbidden and produces nothing for the directive.
const char *const forbidden[] = {"%+x", "%#d", "%05s", "%.2c", "%lc", "%hf", "%ls", "%q",
                                 "%'x", "% u", "%+c", "%#s", "%'e", "%hs", "%\xff"};

}  // namespace

TEST(Format, Cases) {
  set_program_name("qz");
  for (const Case &c : cases) {
    Result r = format(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, *c.err ? std::string("qz: ") + c.err + "\n" : "") << c.args[0];
  }
}

TEST(Format, ForbiddenCombinations) {
  set_program_name("qz");
  for (const char *f : forbidden) {
    std::string fmt = std::string("<") + f + ">";
    Result r = format({fmt.c_str(), "1"});
    EXPECT_EQ(r.out, "<>") << f;
    EXPECT_EQ(r.err, "qz: Warning: unrecognized specifier in `" + fmt + "'\n") << f;
  }
}

TEST(Format, PaddedNulCharacters) {
  set_program_name("qz");
  // A formatted piece is cut at its first NUL byte; the format goes on.
  EXPECT_EQ(format({"[%3c]", "0"}).out, "[  ]");
  EXPECT_EQ(format({"[%-3c]", "0"}).out, "[]");
}

// Whether this C library's formatter lays out %a as qz does: subnormal
// numbers with a leading 0 and the exponent of the least normal number.
// Where it does not, it cannot serve as the reference for %a.
bool library_hex_like_qz() {
  char b[64];
  snprintf(b, sizeof b, "%a", 0x1p-1074);
  return strcmp(b, "0x0.0000000000001p-1022") == 0;
}

// A text format reads back as exactly v, without a warning.
std::string exact_text(double v) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  int e;
  double m = std::frexp(std::fabs(v), &e);
  char b[64];
  snprintf(b, sizeof b, "%s0x%llxp%d", std::signbit(v) ? "-" : "", static_cast<unsigned long long>(std::ldexp(m, 64)), e - 64);
  return b;
}

struct Comparison {
  const char *conversions;
  std::vector<const char *> flag_sets;
  std::vector<int> widths, precisions;  // a precision of -1 is none
  std::vector<double> values;
};

// Formats every value with every directive of the table through format and
// through the C library's formatter, expecting the same bytes; returns the
// number of directives compared. Conversions of %a are left out where the
// library lays them out otherwise.
size_t compare_with_library(const Comparison &t) {
  set_program_name("qz");
  size_t compared = 0;
  obstack obs;
  obstack_init(&obs);
  testing::internal::CaptureStderr();
  for (const char *c = t.conversions; *c; c++) {
    if ((*c == 'a' || *c == 'A') && !library_hex_like_qz()) continue;
    for (const char *flags : t.flag_sets)
      for (int width : t.widths)
        for (int precision : t.precisions)
          for (double value : t.values) {
            std::string directive = std::string("%") + flags + "*.*" + *c;
            std::string w = std::to_string(width), p = std::to_string(precision), v = exact_text(value);
            token_value values[4];
            token_value *argv[4];
            const char *texts[4] = {directive.c_str(), w.c_str(), p.c_str(), v.c_str()};
            for (int i = 0; i < 4; i++) {
              values[i].kind = VALUE_TEXT;
              values[i].u.text = const_cast<char *>(texts[i]);
              argv[i] = &values[i];
            }
            expand_format(&obs, 4, argv);
            std::string out(obstack_base(&obs), obstack_object_size(&obs));
            obstack_free(&obs, obstack_finish(&obs));
            char *expected = nullptr;
            int n = asprintf(&expected, directive.c_str(), width, precision, value);
            EXPECT_GE(n, 0);
            if (n < 0 || out != expected) {
              ADD_FAILURE() << directive << " width " << width << " precision " << precision << " " << v
                            << ": got " << out << ", expected " << (n < 0 ? "" : expected);
              free(expected);
              testing::internal::GetCapturedStderr();
              return compared;
            }
            free(expected);
            compared++;
          }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  obstack_free(&obs, nullptr);
  return compared;
}

// Past the digits a double has, the precision's zeros are added without the
// library's formatter; %a and %A, infinities and NaNs are written by format
// itself. Over flags, widths, conversions and values, the text is the
// library's own.
TEST(Format, PrecisionBeyondTheDigitsOfADouble) {
  Comparison t{"eEfFgGaA",
               {"", "-", "+", " ", "0", "#", "-#", "+0", " 0", "#0"},
               {0, 1200, 3000, -2500},
               {1101, 1500, 2200},
               {1, -1.5, 0, -0.0, 0.1, 1e-300, 5e-324, 1.7976931348623157e308, 123456.789, INFINITY, -NAN}};
  size_t per_conversion = 10 * 4 * 3 * 11;
  EXPECT_EQ(compare_with_library(t), (library_hex_like_qz() ? 8 : 6) * per_conversion);
}

// %a and %A over random doubles (subnormal ones among them), ties of
// every digit's rounding, and the edges of the range, with every flag,
// widths and precisions; infinities and NaNs in every conversion.
TEST(Format, HexadecimalAndNonFiniteAsTheLibrary) {
  std::mt19937_64 random(24);
  auto from_bits = [](uint64_t bits) {
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
  };
  std::vector<double> values = {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 0x1p-1074, 0x0.fffffffffffffp-1022,
                                0x1.fffffffffffffp0, 0x1.8p0, 0x1.08p0, 0x1.18p0, 0x0.8p-1022, 0x0.98p-1022, 1e-310};
  for (int i = 0; i < 100; i++) values.push_back(from_bits(random()));
  for (int i = 0; i < 100; i++) values.push_back(from_bits(random() & (UINT64_C(1) << 63 | ((UINT64_C(1) << 52) - 1))));
  // A tie after each hexadecimal digit, in normal and subnormal numbers.
  for (int digit = 0; digit < 13; digit++) {
    uint64_t kept = random() & ~((UINT64_C(1) << (4 * (13 - digit))) - 1) & ((UINT64_C(1) << 52) - 1);
    uint64_t tie = kept | UINT64_C(8) << (4 * (12 - digit));
    values.push_back(from_bits(UINT64_C(0x3ff) << 52 | tie));
    values.push_back(from_bits(tie));
  }
  Comparison hex{"aA",
                 {"", "-", "+", " ", "0", "#", "+ ", "-0", "+0", " #", "-#", "0#"},
                 {0, 25, 40, -30},
                 {-1, 0, 1, 2, 12, 13, 14, 1500},
                 values};
  size_t compared = compare_with_library(hex);
  Comparison nonfinite{"eEfFgGaA",
                       {"", "-", "+", " ", "0", "#", "+0", "-0"},
                       {0, 2, 5, 12, -12},
                       {-1, 0, 3, 2000},
                       {INFINITY, -INFINITY, NAN, -NAN}};
  compared += compare_with_library(nonfinite);
  size_t hex_directives = 2 * 12 * 4 * 8, nonfinite_per_conversion = 8 * 5 * 4 * 4;
  EXPECT_EQ(compared, library_hex_like_qz() ? values.size() * hex_directives + 8 * nonfinite_per_conversion
                                            : 6 * nonfinite_per_conversion);
}
