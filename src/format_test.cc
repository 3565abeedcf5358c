#include "src/qz.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Result {
  std::string out, err;
};

// The expansion of format with the given format text and values.
std::string expand(const std::vector<const char *> &args) {
  std::vector<token_value> values(args.size());
  std::vector<token_value *> argv;
  for (size_t i = 0; i < args.size(); i++) {
    values[i].kind = VALUE_TEXT;
    values[i].u.text = const_cast<char *>(args[i]);
    argv.push_back(&values[i]);
  }
  obstack obs;
  obstack_init(&obs);
  expand_format(&obs, static_cast<int>(argv.size()), argv.data());
  std::string out(obstack_base(&obs), obstack_object_size(&obs));
  obstack_free(&obs, nullptr);
  return out;
}

// The expansion and what format wrote on standard error.
Result format(std::vector<const char *> args) {
  testing::internal::CaptureStderr();
  Result r;
  r.out = expand(args);
  r.err = testing::internal::GetCapturedStderr();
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
    // Out of range is decided from the value: an infinity from a finite
    // number, or an inexact result below the least normal double once
    // rounded to 53 bits.
    {{"%a", "1e-310"}, "0x0.012688b70e62bp-1022", "numeric overflow detected"},
    {{"%a", "-4.9406564584124654e-324"}, "-0x0.0000000000001p-1022", "numeric overflow detected"},
    {{"%a", "0x1p-1074"}, "0x0.0000000000001p-1022", ""},
    {{"%a", "0x1p-1075"}, "0x0p+0", "numeric overflow detected"},
    {{"%a", "0x1.0000000000001p-1075"}, "0x0.0000000000001p-1022", "numeric overflow detected"},
    {{"%a", "0x1.fffffffffffffp-1023"}, "0x1p-1022", "numeric overflow detected"},
    {{"%a", "0x1.fffffffffffff8p-1023"}, "0x1p-1022", ""},
    // Hexadecimal text is rounded by qz itself, to nearest even, keeping
    // the sign of a zero: C libraries get these wrong, each some of them.
    {{"%a", "0x1.00000000000018p-1023"}, "0x0.8000000000001p-1022", "numeric overflow detected"},
    {{"%a", "-0Xde740735089.eP-1087"}, "-0x0.000006f3a039bp-1022", "numeric overflow detected"},
    {{"%a", "-0x1.p-1087"}, "-0x0p+0", "numeric overflow detected"},
    {{"%a", "0x1.fffffffffffff8p1023"}, "inf", "numeric overflow detected"},
    {{"%a|%s", "0x1p", "x"}, "0x1p+0|x", "non-numeric argument 0x1p"},
    {{"%a", "0x3ffffffffffffdp-1076"}, "0x0.fffffffffffffp-1022", ""},
    {{"%a", "2.2250738585072014e-308"}, "0x1p-1022", ""},
    {{"%a", "2.2250738585072011e-308"}, "0x0.fffffffffffffp-1022", "numeric overflow detected"},
    {{"%a", "0e-99999"}, "0x0p+0", ""},
    {{"%a", "0x0.000p-99999"}, "0x0p+0", ""},
    {{"%a", "1e309"}, "inf", "numeric overflow detected"},
    {{"%a", "1.7976931348623158e308"}, "0x1.fffffffffffffp+1023", ""},
    {{"%a", "0x1.fffffffffffff8p1023"}, "inf", "numeric overflow detected"},
    {{"%e %E", "-INFINITY", "inf"}, "-inf INF", ""},
    // A NaN shows the sign of its text.
    {{"%f %a %G", "-nan", "-NaN(1)", "nan"}, "-nan -nan NAN", ""},
    {{"%ld %lx", "-9223372036854775808", "-1"}, "-9223372036854775808 ffffffffffffffff", ""},
    {{"%ld", "9223372036854775808"}, "9223372036854775807", "numeric overflow detected"},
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
const char *const forbidden[] = {"%+x", "%#d", "%05s", "%.2c", "%lc", "%hf", "%ls",  "%q",
                                 "%'x", "% u", "%+c",  "%#s",  "%'e", "%hs", "%\xff"};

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
  snprintf(b, sizeof b, "%s0x%llxp%d", std::signbit(v) ? "-" : "",
           static_cast<unsigned long long>(std::ldexp(m, 64)), e - 64);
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
  testing::internal::CaptureStderr();
  for (const char *c = t.conversions; *c; c++) {
    if ((*c == 'a' || *c == 'A') && !library_hex_like_qz()) continue;
    for (const char *flags : t.flag_sets)
      for (int width : t.widths)
        for (int precision : t.precisions)
          for (double value : t.values) {
            std::string directive = std::string("%") + flags + "*.*" + *c;
            std::string w = std::to_string(width), p = std::to_string(precision), v = exact_text(value);
            std::string out = expand({directive.c_str(), w.c_str(), p.c_str(), v.c_str()});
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
  std::vector<double> values = {0.0,
                                -0.0,
                                DBL_MIN,
                                -DBL_MIN,
                                DBL_MAX,
                                -DBL_MAX,
                                0x1p-1074,
                                0x0.fffffffffffffp-1022,
                                0x1.fffffffffffffp0,
                                0x1.8p0,
                                0x1.08p0,
                                0x1.18p0,
                                0x0.8p-1022,
                                0x0.98p-1022,
                                1e-310};
  for (int i = 0; i < 100; i++) values.push_back(from_bits(random()));
  for (int i = 0; i < 100; i++)
    values.push_back(from_bits(random() & (UINT64_C(1) << 63 | ((UINT64_C(1) << 52) - 1))));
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

// Whether this C library's conversion reports a range error for the
// inputs qz counts as out of range: for an inexact subnormal result and
// for an inexact result that rounds up to the least normal number, not for
// an exact subnormal one. Where it does, it serves as the reference.
bool library_range_like_qz() {
  for (auto [text, range] : {std::pair{"1e-310", true},
                             {"0x1p-1074", false},
                             {"0x1.fffffffffffffp-1023", true},
                             {"0x1.fffffffffffff8p-1023", false}}) {
    errno = 0;
    strtod(text, nullptr);
    if ((errno == ERANGE) != range) return false;
  }
  return true;
}

// Numbers at the edges of a double's range, in decimal and hexadecimal,
// exact and rounded at many lengths: "numeric overflow detected" where the
// library reports a range error, and only there. Left out: subnormal
// numbers written in hexadecimal with more than 53 significant bits, which
// this library's conversion rounds otherwise than to nearest.
TEST(Format, OutOfRangeAsTheLibrary) {
  if (!library_range_like_qz()) GTEST_SKIP() << "the C library reports range errors for other numbers";
  std::mt19937_64 random(1074);
  std::vector<std::string> texts;
  char b[1400];
  auto add_decimal = [&](long double v) {
    for (int digits : {0, 1, 5, 15, 16, 17, 18, 25, 40, 60, 1200}) {
      snprintf(b, sizeof b, "%.*Le", digits, v);
      texts.push_back(b);
    }
  };
  auto add_hex = [&](uint64_t m, int e) {
    snprintf(b, sizeof b, "0x%llxp%d", static_cast<unsigned long long>(m), e);
    texts.push_back(b);
  };
  // Subnormal numbers and the ones halfway between them.
  for (int i = 0; i < 200; i++) {
    uint64_t m = random() & ((UINT64_C(1) << 52) - 1);
    add_decimal(std::ldexp(static_cast<long double>(m), -1074));
    add_hex(m, -1074);
    add_hex(2 * m + 1, -1075);
  }
  // Around the least normal number: halfway below it in the subnormal
  // spacing, and halfway below it in 53 bits.
  add_hex((UINT64_C(1) << 53) - 1, -1075);
  add_hex((UINT64_C(1) << 53) - 1, -1074);
  add_hex(UINT64_C(1) << 52, -1074);
  if (LDBL_MANT_DIG >= 64)
    for (uint64_t k : {0, 1, 2, 3, 4, 5, 6, 7, 8})
      add_decimal(std::ldexp(static_cast<long double>((UINT64_C(1) << 54) - k), -1076));
  // Around zero and around the largest finite number.
  for (uint64_t m : {UINT64_C(1), UINT64_C(2), UINT64_C(3)}) {
    add_hex(m, -1075);
    add_hex(m, -1076);
    add_decimal(std::ldexp(static_cast<long double>(m), -1075));
  }
  for (uint64_t m : {(UINT64_C(1) << 54) - 1, (UINT64_C(1) << 54) - 2, (UINT64_C(1) << 54) - 3}) {
    add_hex(m, 970);
    if (LDBL_MANT_DIG >= 64) add_decimal(std::ldexp(static_cast<long double>(m), 970));
  }
  for (const char *t :
       {"1e-400", "-1e-400", "0e-400", "1e400", "0x1p99999", "0x0p-99999", "inf", "-infinity", "nan",
        "1e-308", "2.225073858507201e-308", "2.2250738585072012e-308", "2.2250738585072013e-308"})
    texts.push_back(t);

  set_program_name("qz");
  size_t compared = 0, out_of_range = 0;
  for (const std::string &text : texts) {
    errno = 0;
    strtod(text.c_str(), nullptr);
    bool range = errno == ERANGE;
    testing::internal::CaptureStderr();
    arg_double(text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(err, range ? "qz: numeric overflow detected\n" : "") << text;
    compared++;
    out_of_range += range;
  }
  // Both answers, many times each.
  EXPECT_GT(out_of_range, 200u);
  EXPECT_GT(compared - out_of_range, 200u);
}
