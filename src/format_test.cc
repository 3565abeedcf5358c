#include "src/qz.h"

#include <gtest/gtest.h>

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

// Past the digits a double has, the precision's zeros are added without the
// library's formatter: over flags, widths, conversions and values, the text
// is the library's own.
TEST(Format, PrecisionBeyondTheDigitsOfADouble) {
  const char *flag_sets[] = {"", "-", "+", " ", "0", "#", "-#", "+0", " 0", "#0"};
  const char *values[] = {"1", "-1.5", "0", "-0", "0.1", "1e-300", "5e-324", "1.7976931348623157e308",
                          "123456.789", "inf", "-nan"};
  const char conversions[] = "eEfFgGaA";
  int compared = 0;
  for (const char *flags : flag_sets)
    for (int width : {0, 1200, 3000, -2500})
      for (int precision : {1101, 1500, 2200})
        for (const char *c = conversions; *c; c++)
          for (const char *value : values) {
            std::string directive = std::string("%") + flags + "*.*" + *c;
            std::string w = std::to_string(width), p = std::to_string(precision);
            Result r = format({directive.c_str(), w.c_str(), p.c_str(), value});
            char *expected = nullptr;
            ASSERT_GE(asprintf(&expected, directive.c_str(), width, precision, strtod(value, nullptr)), 0);
            ASSERT_EQ(r.out, expected) << directive << " width " << width << " precision " << precision << " " << value;
            free(expected);
            compared++;
          }
  EXPECT_EQ(compared, 10 * 4 * 3 * 8 * 11);
}
