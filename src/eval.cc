// The integer expression language of eval: a lexer with one token of
// push-back and a recursive-descent parser over 32-bit wrapping values.
#include "src/qz.h"

// Computes the 32-bit result of an integer expression held in a string, in one pass that parses
// and calculates together. The entry point primes the lexer and passes the first token to the
// loosest precedence level. Each level calls the next tighter one, down to numbers and
// parentheses, which start again at the loosest. Every term function takes a token already read,
// plus a pointer that holds its value and receives the term's result. The read position and the
// one-token push-back are static, so evaluations cannot be nested.
enum eval_token {
  ET_INVALID,
  // An operator spelling known only so that it can be refused, such as += or ++. No level accepts
  // it, so parsing stops there.
  ET_BAD_OPERATOR,
  ET_PLUS,
  ET_MINUS,
  ET_POWER,
  ET_MULTIPLY,
  ET_DIVIDE,
  ET_REMAINDER,
  ET_ASSIGN,
  ET_EQUAL,
  ET_NOT_EQUAL,
  ET_GREATER,
  ET_GREATER_EQUAL,
  ET_LESS,
  ET_LESS_EQUAL,
  ET_SHIFT_LEFT,
  ET_SHIFT_RIGHT,
  ET_LOGICAL_NOT,
  ET_LOGICAL_AND,
  ET_LOGICAL_OR,
  ET_BIT_NOT,
  ET_BIT_AND,
  ET_BIT_OR,
  ET_BIT_XOR,
  ET_OPEN,
  ET_CLOSE,
  ET_NUMBER,
  ET_END,
};

// The order matters: codes below EV_SYNTAX are arithmetic errors, which
// || and && may drop.
enum eval_error {
  // These values index messages[] in evaluate, so both lists must keep the same order and length.
  EV_OK,
  EV_DIVIDE_BY_ZERO,
  EV_MODULO_BY_ZERO,
  EV_NEGATIVE_EXPONENT,
  EV_SYNTAX,
  EV_MISSING_PAREN,
  EV_BAD_INPUT,
  EV_EXCESS_INPUT,
  EV_INVALID_OPERATOR,
};

// The next unread character. It is already past a pushed-back token, so has_pushed must be checked
// before drawing conclusions from it.
static const char *eval_text;
// The token pushed back, kept whole so that reading it again costs nothing:
// each precedence level the parser passes through gives back the operator
// it does not take.
static bool has_pushed;
static eval_token pushed_token;
static int32_t pushed_value;

static void eval_init_lex(const char *text) {
  eval_text = text;
  has_pushed = false;
}

// Only sets the flag, because eval_lex leaves the last token and its value in place. There is one
// slot: a second call before the next eval_lex changes nothing.
static void eval_undo() { has_pushed = true; }

// Letters of either case count from 10 to 35, so z is 35, the highest digit of radix 36. The
// caller checks the digit against its radix; -1 ends the number.
static inline int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

static eval_token scan_token(int32_t *value);

static inline eval_token eval_lex(int32_t *value) {
  if (has_pushed) {
    has_pushed = false;
    *value = pushed_value;
    return pushed_token;
  }
  pushed_token = scan_token(&pushed_value);
  *value = pushed_value;
  return pushed_token;
}

static eval_token scan_token(int32_t *value) {
  *value = 0;
  while (is_c_space(*eval_text)) eval_text++;
  // The terminating null is not stepped over, so further scans keep returning ET_END.
  if (!*eval_text) return ET_END;

  if (*eval_text >= '0' && *eval_text <= '9') {
    int radix = 10;
    if (*eval_text == '0') {
      eval_text++;
      // A leading 0 selects the radix: 0x1f is 31, 0b101 is 5, 0r3:12 is 5 and 017 is 15. A lone 0
      // takes the octal branch and still gives 0.
      switch (*eval_text) {
        case 'x':
        case 'X':
          radix = 16;
          eval_text++;
          break;
        case 'b':
        case 'B':
          radix = 2;
          eval_text++;
          break;
        case 'r':
        case 'R':
          radix = 0;
          eval_text++;
          // Stopping once radix passes 36 keeps it from overflowing on a long run of digits: 0r999
          // stops at 99 and is rejected below.
          while (*eval_text >= '0' && *eval_text <= '9' && radix <= 36)
            radix = radix * 10 + (*eval_text++ - '0');
          if (radix == 0 || radix > 36 || *eval_text != ':') return ET_INVALID;
          eval_text++;
          break;
        default:
          radix = 8;
      }
    }
    uint32_t v = 0;
    // Accumulates in unsigned arithmetic, so a large number wraps instead of overflowing:
    // 4294967295 becomes -1.
    for (;; eval_text++) {
      int digit = digit_value(*eval_text);
      if (digit < 0) break;
      // Radix 1 counts ones after optional leading zeros: 0r1:00111 is 3. A zero after the first
      // one ends the number.
      if (radix == 1) {
        if (digit == 1)
          v++;
        else if (digit != 0 || v != 0)
          break;
      } else if (digit >= radix) {
        // The digit stays unread and starts the next token: 08 scans as 0 and then 8, which
        // evaluate reports as excess input.
        break;
      } else {
        v = v * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
      }
    }
    *value = static_cast<int32_t>(v);
    return ET_NUMBER;
  }

  char c = *eval_text++;
  // May be the terminating null, which matches no second operator character, so looking ahead
  // stays inside the string.
  char next = *eval_text;
  switch (c) {
    case '!':
      if (next == '=') return eval_text++, ET_NOT_EQUAL;
      return ET_LOGICAL_NOT;
    case '%':
      return next == '=' ? ET_BAD_OPERATOR : ET_REMAINDER;
    case '&':
      if (next == '&') return eval_text++, ET_LOGICAL_AND;
      return next == '=' ? ET_BAD_OPERATOR : ET_BIT_AND;
    case '(':
      return ET_OPEN;
    case ')':
      return ET_CLOSE;
    case '~':
      return ET_BIT_NOT;
    case '*':
      if (next == '*') return eval_text++, ET_POWER;
      return next == '=' ? ET_BAD_OPERATOR : ET_MULTIPLY;
    case '+':
      // Two adjacent signs are refused, but a blank between them makes the second one unary: 1++2
      // is an invalid operator, 1+ +2 is 3.
      return next == '+' || next == '=' ? ET_BAD_OPERATOR : ET_PLUS;
    case '-':
      return next == '-' || next == '=' ? ET_BAD_OPERATOR : ET_MINUS;
    case '/':
      return next == '=' ? ET_BAD_OPERATOR : ET_DIVIDE;
    case '<':
      if (next == '=') return eval_text++, ET_LESS_EQUAL;
      // Steps over the second < first, so the character tested is the third one, which tells <<=
      // from <<.
      if (next == '<') return ++eval_text, *eval_text == '=' ? ET_BAD_OPERATOR : ET_SHIFT_LEFT;
      return ET_LESS;
    case '>':
      if (next == '=') return eval_text++, ET_GREATER_EQUAL;
      if (next == '>') return ++eval_text, *eval_text == '=' ? ET_BAD_OPERATOR : ET_SHIFT_RIGHT;
      return ET_GREATER;
    case '=':
      if (next == '=') return eval_text++, ET_EQUAL;
      return ET_ASSIGN;
    case '^':
      return next == '=' ? ET_BAD_OPERATOR : ET_BIT_XOR;
    case '|':
      if (next == '|') return eval_text++, ET_LOGICAL_OR;
      return next == '=' ? ET_BAD_OPERATOR : ET_BIT_OR;
    default:
      return ET_INVALID;
  }
}

// Wrapping 32-bit arithmetic.
static inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
static inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

static eval_error logical_or_term(eval_token et, int32_t *v1);

// The end of every two-operand level: an invalid token is bad input, any
// other token is given back.
static eval_error level_end(eval_token et) {
  if (et == ET_INVALID) return EV_BAD_INPUT;
  eval_undo();
  return EV_OK;
}

// For ET_NUMBER there is nothing to do, since the eval_lex call that returned the token already
// stored its value through v1. Callers must therefore pass the token and the pointer from the same
// read. An empty expression arrives here as ET_END and becomes EV_SYNTAX.
static eval_error simple_term(eval_token et, int32_t *v1) {
  switch (et) {
    case ET_NUMBER:
      return EV_OK;
    case ET_OPEN: {
      et = eval_lex(v1);
      if (et == ET_INVALID) return EV_BAD_INPUT;
      eval_error er = logical_or_term(et, v1);
      if (er != EV_OK) return er;
      int32_t ignored;
      // Rereads the token that the inner expression gave back. For "(1" that is ET_END, hence
      // EV_MISSING_PAREN.
      et = eval_lex(&ignored);
      if (et == ET_INVALID) return EV_BAD_INPUT;
      return et == ET_CLOSE ? EV_OK : EV_MISSING_PAREN;
    }
    case ET_BAD_OPERATOR:
      return EV_INVALID_OPERATOR;
    default:
      return EV_SYNTAX;
  }
}

// Recurses so that prefix operators apply from the inside out: !~0 first makes -1, then 0.
// Negating the lowest 32-bit value wraps back to itself.
static eval_error unary_term(eval_token et, int32_t *v1) {
  if (et != ET_PLUS && et != ET_MINUS && et != ET_BIT_NOT && et != ET_LOGICAL_NOT) return simple_term(et, v1);
  eval_token operand = eval_lex(v1);
  if (operand == ET_INVALID) return EV_BAD_INPUT;
  eval_error er = unary_term(operand, v1);
  if (er != EV_OK) return er;
  if (et == ET_MINUS)
    *v1 = wrap(0u - u(*v1));
  else if (et == ET_BIT_NOT)
    *v1 = ~*v1;
  else if (et == ET_LOGICAL_NOT)
    *v1 = *v1 == 0;
  return EV_OK;
}

// Unary operators bind tighter than **, so -2**2 is 4. The right side recurses into this same
// level, which makes 2**3**2 equal 2**9, or 512.
static eval_error exp_term(eval_token et, int32_t *v1) {
  eval_error er = unary_term(et, v1);
  if (er != EV_OK) return er;
  int32_t v2;
  while ((et = eval_lex(&v2)) == ET_POWER) {
    et = eval_lex(&v2);
    if (et == ET_INVALID) return EV_BAD_INPUT;
    er = exp_term(et, &v2);  // right-associative
    if (er != EV_OK) return er;
    if (v2 < 0) return EV_NEGATIVE_EXPONENT;
    // 0**0 has no error code of its own and is reported as a division by zero.
    if (*v1 == 0 && v2 == 0) return EV_DIVIDE_BY_ZERO;
    // Square-and-multiply gives the same wrapped product as repetition.
    uint32_t result = 1, base = u(*v1);
    // For 3**5, e runs 5, 2, 1: result becomes 3, stays 3 while base goes from 9 to 81, then ends
    // at 243.
    for (uint32_t e = u(v2); e; e >>= 1) {
      if (e & 1) result *= base;
      base *= base;
    }
    *v1 = wrap(result);
  }
  return level_end(et);
}

// The loop shared by the two-operand levels from equality to mult:
// operand is the next tighter level, is_op tells this level's operators,
// combine folds the right value into the left one.
typedef eval_error (*level_fn)(eval_token, int32_t *);
// Folds as it reads, so operators of one level group to the left: 10-4-3 is 6-3, or 3. The first
// token that is not this level's operator goes back for a looser level to read.
static eval_error binary_level(eval_token et, int32_t *v1, level_fn operand, bool (*is_op)(eval_token),
                               eval_error (*combine)(eval_token, int32_t *, int32_t)) {
  eval_error er = operand(et, v1);
  if (er != EV_OK) return er;
  int32_t v2;
  eval_token op;
  while (is_op(op = eval_lex(&v2))) {
    et = eval_lex(&v2);
    if (et == ET_INVALID) return EV_BAD_INPUT;
    er = operand(et, &v2);
    if (er != EV_OK) return er;
    er = combine(op, v1, v2);
    if (er != EV_OK) return er;
  }
  return level_end(op);
}

static eval_error mult_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, exp_term,
      [](eval_token op) { return op == ET_MULTIPLY || op == ET_DIVIDE || op == ET_REMAINDER; },
      [](eval_token op, int32_t *a, int32_t b) {
        switch (op) {
          case ET_MULTIPLY:
            *a = wrap(u(*a) * u(b));
            return EV_OK;
          // A divisor of -1 is handled apart in both division and remainder, because the lowest
          // 32-bit value divided by -1 does not fit and is undefined in C++.
          case ET_DIVIDE:
            if (b == 0) return EV_DIVIDE_BY_ZERO;
            *a = b == -1 ? wrap(0u - u(*a)) : *a / b;
            return EV_OK;
          case ET_REMAINDER:
            if (b == 0) return EV_MODULO_BY_ZERO;
            *a = b == -1 ? 0 : *a % b;
            return EV_OK;
          default:
            internal_error("bad operator in mult_term ()");
        }
      });
}

static eval_error add_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, mult_term, [](eval_token op) { return op == ET_PLUS || op == ET_MINUS; },
      [](eval_token op, int32_t *a, int32_t b) {
        *a = op == ET_PLUS ? wrap(u(*a) + u(b)) : wrap(u(*a) - u(b));
        return EV_OK;
      });
}

static eval_error shift_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, add_term, [](eval_token op) { return op == ET_SHIFT_LEFT || op == ET_SHIFT_RIGHT; },
      [](eval_token op, int32_t *a, int32_t b) {
        // Only the low five bits of the count are used, so a shift by 33 moves one place and a
        // shift by -1 moves 31.
        unsigned count = u(b) & 31;
        switch (op) {
          case ET_SHIFT_LEFT:
            *a = wrap(u(*a) << count);
            return EV_OK;
          // For -8 >> 1 the complement 7 shifts to 3, whose complement is -4.
          case ET_SHIFT_RIGHT:
            // Arithmetic shift: one-bits come in from the left of a negative value.
            *a = *a >= 0 ? wrap(u(*a) >> count) : ~wrap(u(~*a) >> count);
            return EV_OK;
          default:
            internal_error("bad shift operator in shift_term ()");
        }
      });
}

static eval_error cmp_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, shift_term,
      [](eval_token op) {
        return op == ET_GREATER || op == ET_GREATER_EQUAL || op == ET_LESS || op == ET_LESS_EQUAL;
      },
      [](eval_token op, int32_t *a, int32_t b) {
        switch (op) {
          case ET_GREATER:
            *a = *a > b;
            return EV_OK;
          case ET_GREATER_EQUAL:
            *a = *a >= b;
            return EV_OK;
          case ET_LESS:
            *a = *a < b;
            return EV_OK;
          case ET_LESS_EQUAL:
            *a = *a <= b;
            return EV_OK;
          default:
            internal_error("bad comparison operator in cmp_term ()");
        }
      });
}

// A single = compares just as == does, after a warning.
static eval_error equality_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, cmp_term, [](eval_token op) { return op == ET_EQUAL || op == ET_NOT_EQUAL || op == ET_ASSIGN; },
      [](eval_token op, int32_t *a, int32_t b) {
        if (op == ET_ASSIGN)
          qz_error(warning_status, 0, "Warning: recommend ==, not =, for equality operator");
        *a = op == ET_NOT_EQUAL ? *a != b : *a == b;
        return EV_OK;
      });
}

// Binds looser than the comparisons, as in C: 6 & 3 == 3 is 6 & 1, or 0.
static eval_error and_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, equality_term, [](eval_token op) { return op == ET_BIT_AND; },
      [](eval_token, int32_t *a, int32_t b) {
        *a &= b;
        return EV_OK;
      });
}

static eval_error xor_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, and_term, [](eval_token op) { return op == ET_BIT_XOR; },
      [](eval_token, int32_t *a, int32_t b) {
        *a ^= b;
        return EV_OK;
      });
}

static eval_error or_term(eval_token et, int32_t *v1) {
  return binary_level(
      et, v1, xor_term, [](eval_token op) { return op == ET_BIT_OR; },
      [](eval_token, int32_t *a, int32_t b) {
        *a |= b;
        return EV_OK;
      });
}

// Has its own loop because binary_level would return an operand's error before the left value
// could be consulted. The right side is parsed even when the left is 0, so its syntax errors still
// count. Without an && the operand keeps its value: 5 stays 5, while 2 && 3 is 1.
static eval_error logical_and_term(eval_token et, int32_t *v1) {
  eval_error er = or_term(et, v1);
  if (er != EV_OK) return er;
  int32_t v2;
  eval_token op;
  while ((op = eval_lex(&v2)) == ET_LOGICAL_AND) {
    et = eval_lex(&v2);
    if (et == ET_INVALID) return EV_BAD_INPUT;
    er = or_term(et, &v2);
    if (er == EV_OK)
      *v1 = *v1 && v2;
    else if (*v1 == 0 && er < EV_SYNTAX)
      ;  // 0 && (arithmetic error) stays 0
    else
      return er;
  }
  return level_end(op);
}

static eval_error logical_or_term(eval_token et, int32_t *v1) {
  eval_error er = logical_and_term(et, v1);
  if (er != EV_OK) return er;
  int32_t v2;
  eval_token op;
  while ((op = eval_lex(&v2)) == ET_LOGICAL_OR) {
    et = eval_lex(&v2);
    if (et == ET_INVALID) return EV_BAD_INPUT;
    er = logical_and_term(et, &v2);
    if (er == EV_OK)
      *v1 = *v1 || v2;
    else if (*v1 != 0 && er < EV_SYNTAX)
      *v1 = 1;  // 1 || (arithmetic error) is 1
    else
      return er;
  }
  return level_end(op);
}

// Returns true on failure, after reporting it, and false on success. *result is also the parser's
// working storage, so it is meaningful only when false is returned.
bool evaluate(const char *text, int32_t *result) {
  static const char *const messages[] = {
      nullptr,
      "divide by zero in eval: %s",
      "modulo by zero in eval: %s",
      "negative exponent in eval: %s",
      "bad expression in eval: %s",
      "bad expression in eval (missing right parenthesis): %s",
      "bad expression in eval (bad input): %s",
      "bad expression in eval (excess input): %s",
      "invalid operator in eval: %s",
  };
  eval_init_lex(text);
  eval_token et = eval_lex(result);
  eval_error err = logical_or_term(et, result);
  // The parser ends by giving back the token after the expression.
  if (err == EV_OK && (has_pushed ? pushed_token != ET_END : *eval_text != 0)) {
    int32_t ignored;
    // Reads the leftover token again to choose the message: 1 += 2 leaves an invalid operator, 1 2
    // leaves excess input.
    err = eval_lex(&ignored) == ET_BAD_OPERATOR ? EV_INVALID_OPERATOR : EV_EXCESS_INPUT;
  }
  if (err == EV_OK) return false;
  if (err > EV_INVALID_OPERATOR) {
    internal_error("bad error code in evaluate ()");
  }
  qz_error(warning_status, 0, messages[err], text);
  // Of these errors, only an invalid operator also changes the exit status here.
  if (err == EV_INVALID_OPERATOR) retcode = EXIT_FAILURE;
  return true;
}
