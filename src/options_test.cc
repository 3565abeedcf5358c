#include "src/qz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char short_options[] = "-ab:c::x";

// "colour" and "color" are one option under two names.
const long_option long_options[] = {
    {"alpha", ARGUMENT_NONE, 'a'},      {"alphabet", ARGUMENT_REQUIRED, 'b'},
    {"colour", ARGUMENT_OPTIONAL, 'c'}, {"color", ARGUMENT_OPTIONAL, 'c'},
    {"delta", ARGUMENT_REQUIRED, 'd'},  {"debug", ARGUMENT_NONE, 'g'},
    {nullptr, ARGUMENT_NONE, 0},
};

struct Case {
  std::vector<const char *> args;  // after the program name
  const char *walk;                // what next_option returned, each "code[=arg]" and a
                                   // space; then "end@INDEX" or "error"
  const char *err;                 // standard error
};

const Case cases[] = {
    // Operands in order, "-" among them; "--" ends the options.
    {{"f", "-a", "-", "g", "--", "-x", "h"}, "a f a a - a g end@6", ""},
    {{}, "end@1", ""},
    {{"--"}, "end@2", ""},
    {{"-a", "--", "--"}, "a end@3", ""},
    {{"", "-"}, "a  a - end@3", ""},
    // Grouped short options; a required argument attached, or the next
    // element whatever it is; an optional one only attached.
    {{"-axbfoo", "-b", "--", "-b", "-a"}, "a x b=foo b=-- b=-a end@6", ""},
    {{"-ab"}, "a error", "qz: option requires an argument -- 'b'\n"},
    {{"-cfoo", "-c", "bar", "-xc"}, "c=foo c a bar x c end@5", ""},
    {{"-xq"}, "x error", "qz: invalid option -- 'q'\n"},
    {{"-:"}, "error", "qz: invalid option -- ':'\n"},
    {{"-a-"}, "a error", "qz: invalid option -- '-'\n"},
    // Long options: exact names win over longer ones they begin; a prefix
    // of one option, or of one option under two names, is accepted.
    {{"--alpha", "--alphab=x", "--alphabet", "y", "--del", "z"}, "a b=x b=y d=z end@7", ""},
    {{"--colo", "--colou=1", "--col=", "--co", "x"}, "c c=1 c= c a x end@6", ""},
    {{"--al"}, "error", "qz: option '--al' is ambiguous; possibilities: '--alpha' '--alphabet'\n"},
    {{"--de=1"}, "error", "qz: option '--de=1' is ambiguous; possibilities: '--delta' '--debug'\n"},
    {{"--=1"},
     "error",
     "qz: option '--=1' is ambiguous; possibilities: '--alpha' '--alphabet' '--colour' '--color' '--delta' "
     "'--debug'\n"},
    {{"--zeta=1"}, "error", "qz: unrecognized option '--zeta=1'\n"},
    {{"--alpha=1"}, "error", "qz: option '--alpha' doesn't allow an argument\n"},
    {{"--deb=1"}, "error", "qz: option '--debug' doesn't allow an argument\n"},
    {{"-a", "--alphabet"}, "a error", "qz: option '--alphabet' requires an argument\n"},
    {{"--deb", "--delta"}, "g error", "qz: option '--delta' requires an argument\n"},
};

std::string walk(const Case &c, std::string *err) {
  std::vector<char *> argv = {const_cast<char *>("qz")};
  for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
  option_parser p;
  options_init(&p, static_cast<int>(argv.size()), argv.data(), short_options, long_options);
  std::string out;
  testing::internal::CaptureStderr();
  for (int code; (code = next_option(&p)) != OPTION_END;) {
    if (code == OPTION_ERROR) {
      out += "error";
      *err = testing::internal::GetCapturedStderr();
      return out;
    }
    out += code == OPTION_OPERAND ? std::string("a") : std::string(1, static_cast<char>(code));
    if (code == OPTION_OPERAND)
      out += std::string(" ") + p.arg;
    else if (p.arg)
      out += std::string("=") + p.arg;
    out += " ";
  }
  *err = testing::internal::GetCapturedStderr();
  return out + "end@" + std::to_string(p.index);
}

}  // namespace

TEST(Options, Cases) {
  set_program_name("qz");
  for (const Case &c : cases) {
    std::string err;
    std::string joined;
    for (const char *a : c.args) joined += std::string(" ") + a;
    EXPECT_EQ(walk(c, &err), c.walk) << joined;
    EXPECT_EQ(err, c.err) << joined;
  }
}

// After the end, the parser stays at the end.
TEST(Options, StaysAtTheEnd) {
  char *argv[] = {const_cast<char *>("qz"), const_cast<char *>("--"), const_cast<char *>("-a")};
  option_parser p;
  options_init(&p, 3, argv, short_options, long_options);
  EXPECT_EQ(next_option(&p), OPTION_END);
  EXPECT_EQ(next_option(&p), OPTION_END);
  EXPECT_EQ(p.index, 2);
}
