/*
 * Table-driven tests of evaluate(), which yields a 32-bit integer or reports on stderr. One table
 * pairs expressions with results, the other with error texts; run() captures stderr around a
 * single call so that a test can compare the message exactly. The fixture sets the program name
 * and retcode before each test, since both are state shared between calls.
 */
#include "src/qz.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Results are 32-bit and wrap: 2**31 is INT32_MIN and 2**32 is 0. Shift counts count modulo 32, so
// 8>>35 is 8>>3, or 1. Unary minus binds tighter than **, making -2**2 equal 4, and ** groups to
// the right: 2**3**2 is 2**9, or 512.
struct Value {
  const char *expr;
  int32_t value;
};

// Expressions that evaluate silently.
const Value values[] = {
    {"2**3**2", 512},
    {"(2**3)**2", 64},
    {"-2**2", 4},
    {"2**31", INT32_MIN},
    {"2**32", 0},
    {"5**0", 1},
    {"(-2)**3", -8},
    {"7/-2", -3},
    {"-7%2", -1},
    {"-2147483648/-1", INT32_MIN},
    {"-2147483648%-1", 0},
    {"2147483647+1", INT32_MIN},
    {"65536*65536", 0},
    {"1<<32", 1},
    {"1<<-1", INT32_MIN},
    {"-8>>1", -4},
    {"-1>>31", -1},
    {"8>>35", 1},
    {"0x", 0},
    {"0b", 0},
    {"0x1F", 31},
    {"0XfF", 255},
    {"0b101", 5},
    {"0377", 255},
    {"0r1:111", 3},
    {"0r1:00111", 3},
    {"0r36:zZ", 1295},
    {"0r016:ff", 255},
    {"0r8:", 0},
    {"4294967296", 0},
    {"1 - -1", 2},
    {"- ~ !5", 1},
    {"+3", 3},
    {"~0", -1},
    {"!0", 1},
    {"1 || 1/0", 1},
    {"0 && 1/0", 0},
    {"1 || 0", 1},
    {"0 || 0", 0},
    {"2 && 3", 1},
    {"6 & 3", 2},
    {"6 | 3", 7},
    {"6 ^ 3", 5},
    {"1 | 2 ^ 3 & 4", 3},
    {"3 > 2", 1},
    {"3 >= 3", 1},
    {"2 < 1", 0},
    {"-1 <= -1", 1},
    {"1 == 1", 1},
    {"1 != 1", 0},
    {"1 + 2 * 3", 7},
    {"(1 + 2) * 3", 9},
    {"10 - 2 - 3", 5},
    {"100 / 10 / 5", 2},
    {"  7  ", 7},
    {"1 + 2 == 3", 1},
    {"1 < 2 == 1", 1},
};

struct Failure {
  const char *expr;
  const char *message;  // the text before ": EXPR"
};

// A right operand that decides the result must still fail, as in "0 || 1/0", while "1 || 1/0" is
// in the table above with value 1. Skipping evaluation does not skip parsing: "1 || 2 +" is an
// error.
const Failure failures[] = {
    {"2**-1", "negative exponent in eval"},
    {"0**0", "divide by zero in eval"},
    {"1/0", "divide by zero in eval"},
    {"1%0", "modulo by zero in eval"},
    {"0 || 1/0", "divide by zero in eval"},
    {"1 && 1/0", "divide by zero in eval"},
    {"0r37:1", "bad expression in eval"},
    {"0r0:1", "bad expression in eval"},
    {"0r5", "bad expression in eval"},
    {"1+0r0:1", "bad expression in eval (bad input)"},
    {"08", "bad expression in eval (excess input)"},
    {"1 2", "bad expression in eval (excess input)"},
    {"(1", "bad expression in eval (missing right parenthesis)"},
    {"(1 2)", "bad expression in eval (missing right parenthesis)"},
    {"()", "bad expression in eval"},
    {"a", "bad expression in eval"},
    {"1+a", "bad expression in eval (bad input)"},
    {"1 +", "bad expression in eval"},
    {"1 || 2 +", "bad expression in eval"},
    {")", "bad expression in eval"},
    {" ", "bad expression in eval"},
    {"\xff", "bad expression in eval"},
    {"1 += 2", "invalid operator in eval"},
    {"1--1", "invalid operator in eval"},
    {"1 ++ 1", "invalid operator in eval"},
    {"1 -= 1", "invalid operator in eval"},
    {"1 *= 1", "invalid operator in eval"},
    {"1 /= 1", "invalid operator in eval"},
    {"1 %= 1", "invalid operator in eval"},
    {"1 &= 1", "invalid operator in eval"},
    {"1 |= 1", "invalid operator in eval"},
    {"1 ^= 1", "invalid operator in eval"},
    {"1 <<= 1", "invalid operator in eval"},
    {"1 >>= 1", "invalid operator in eval"},
    {"-=1", "invalid operator in eval"},
};

// evaluate() returns true on failure. Output from a successful call gets a prefix, so it can match
// neither "" nor an expected error text.
std::string run(const char *expr, int32_t *value) {
  testing::internal::CaptureStderr();
  bool failed = evaluate(expr, value);
  std::string err = testing::internal::GetCapturedStderr();
  if (!failed && !err.empty()) return "unexpected message: " + err;
  return err;
}

}  // namespace

class Eval : public testing::Test {
 protected:
  void SetUp() override {
    set_program_name("qz");
    retcode = 0;
  }
};

TEST_F(Eval, Values) {
  for (const Value &v : values) {
    // No row expects 12345, so a result left unwritten fails the comparison below.
    int32_t result = 12345;
    EXPECT_EQ(run(v.expr, &result), "") << v.expr;
    EXPECT_EQ(result, v.value) << v.expr;
  }
}

TEST_F(Eval, ErrorsNameTheWholeExpression) {
  for (const Failure &f : failures) {
    int32_t result;
    // Without this reset, the first invalid-operator row would leave 1 behind and the later ones
    // would pass without setting it themselves.
    retcode = 0;
    std::string err = run(f.expr, &result);
    EXPECT_EQ(err, std::string("qz: ") + f.message + ": " + f.expr + "\n") << f.expr;
    // Only the invalid-operator error changes the exit status.
    EXPECT_EQ(retcode, std::string(f.message) == "invalid operator in eval" ? 1 : 0) << f.expr;
  }
}

TEST_F(Eval, AssignmentWarnsOncePerEqualsSign) {
  int32_t result;
  // Captured directly because run() would prefix the warnings: they accompany a successful
  // evaluation.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(evaluate("1 = 1 = 1", &result));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err,
            "qz: Warning: recommend ==, not =, for equality operator\n"
            "qz: Warning: recommend ==, not =, for equality operator\n");
}

TEST_F(Eval, DeepNestingAndLongExpressions) {
  std::string deep = std::string(500, '(') + "1" + std::string(500, ')');
  int32_t result;
  EXPECT_EQ(run(deep.c_str(), &result), "");
  EXPECT_EQ(result, 1);
  std::string sum = "0";
  // Builds 200001 characters with 100000 operators at one level, a test of length where the
  // parentheses above test depth.
  for (int i = 0; i < 100000; i++) sum += "+1";
  EXPECT_EQ(run(sum.c_str(), &result), "");
  EXPECT_EQ(result, 100000);
}
