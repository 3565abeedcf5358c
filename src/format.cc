// The format engine: printf-like directives checked against what each
// conversion allows, rebuilt in canonical form and handed one by one to
// the C library's formatter in the C locale. What the C libraries lay out
// differently is written here: %a and %A, infinities and NaNs; and the
// numbers are converted in 64 bits on every word size.
#include "src/qz.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

// The first checks of the three converters: whether the text is a number
// from its first character to its end; warns when it is not. Only then is
// a range checked, so that one warning at most is given.
static bool whole_number(const char *text, const char *end) {
  if (*end)
    qz_error(warning_status, 0, "non-numeric argument %s", text);
  else if (is_c_space(*text))
    qz_error(warning_status, 0, "leading whitespace ignored");
  else
    return true;
  return false;
}

static void warn_overflow() { qz_error(warning_status, 0, "numeric overflow detected"); }

// A decimal integer argument, in 64 bits on every word size; narrow also
// counts values beyond 32 bits as an overflow.
static int64_t arg_integer(const char *text, bool narrow) {
  if (!*text) {
    qz_error(warning_status, 0, "empty string treated as 0");
    return 0;
  }
  const char *end;
  bool overflow;
  int64_t value = parse_decimal(text, &end, &overflow);
  if (narrow && (value > INT32_MAX || value < INT32_MIN)) overflow = true;
  if (whole_number(text, end) && overflow) warn_overflow();
  return value;
}

int64_t arg_long(const char *text) { return arg_integer(text, false); }

int32_t arg_int(const char *text) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(arg_integer(text, true))));
}

// ------------------------------------------------ range of a converted double

// Whether the text of a floating-point number (all of it numeric) was out
// of a double's range, decided from the value the conversion gave: the C
// libraries differ in when they report a range error. The answer is that
// of the IEEE underflow and overflow exceptions: an overflow is a finite
// number that gave an infinity; an underflow is a number whose exact value
// differs from the result and would, rounded to 53 bits with no limit on
// the exponent, be smaller in magnitude than the least normal double.

// A number's significant digits, first to last with no zero at either
// end, in base 10 or 2 ('0' to '9'), and the position of the point: the
// value is 0.DIGITS times the base to the power point.
struct digit_string {
  std::string digits;
  int64_t point;
};

static void trim_digits(digit_string *d) {
  size_t first = d->digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d->digits.clear();
    return;
  }
  d->digits.erase(0, first);
  d->point -= static_cast<int64_t>(first);
  d->digits.erase(d->digits.find_last_not_of('0') + 1);
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The magnitude of the number in text, in base 2 for hexadecimal and base
// 10 for decimal; *binary tells which. The exponent saturates far beyond
// any that matters.
static digit_string text_digits(const char *text, bool *binary) {
  const char *p = text;
  if (*p == '-' || *p == '+') p++;
  *binary = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (*binary) p += 2;
  digit_string d;
  d.point = 0;
  bool after_point = false;
  for (;; p++) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    int v = *binary ? hex_digit(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
    if (v < 0) break;
    if (*binary) {
      for (int bit = 3; bit >= 0; bit--) d.digits += static_cast<char>('0' + ((v >> bit) & 1));
      if (!after_point) d.point += 4;
    } else {
      d.digits += static_cast<char>('0' + v);
      if (!after_point) d.point++;
    }
  }
  if (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P') {
    bool negative = p[1] == '-';
    int64_t exponent = 0;
    for (p += p[1] == '-' || p[1] == '+' ? 2 : 1; *p >= '0' && *p <= '9'; p++)
      if (exponent < INT64_C(1) << 40) exponent = exponent * 10 + (*p - '0');
    d.point += negative ? -exponent : exponent;
  }
  trim_digits(&d);
  return d;
}

// The exact value of m times 2 to the power -q in base 2 or base 10.
static digit_string exact_digits(uint64_t m, int q, bool binary) {
  digit_string d;
  if (binary) {
    for (int bit = 63; bit >= 0; bit--) d.digits += static_cast<char>('0' + ((m >> bit) & 1));
    d.point = 64 - q;
  } else {
    // m times 5 to the power q, in limbs of nine decimal digits, least
    // significant first; the value is that times 10 to the power -q.
    std::vector<uint32_t> limbs;
    for (uint64_t n = m; n; n /= 1000000000) limbs.push_back(static_cast<uint32_t>(n % 1000000000));
    for (int left = q; left > 0;) {
      int step = left < 13 ? left : 13;
      uint64_t factor = 1;
      for (int i = 0; i < step; i++) factor *= 5;
      left -= step;
      uint64_t carry = 0;
      for (uint32_t &limb : limbs) {
        uint64_t t = limb * factor + carry;
        limb = static_cast<uint32_t>(t % 1000000000);
        carry = t / 1000000000;
      }
      for (; carry; carry /= 1000000000) limbs.push_back(static_cast<uint32_t>(carry % 1000000000));
    }
    char nine[16];
    for (size_t i = limbs.size(); i-- > 0;) {
      snprintf(nine, sizeof nine, "%09u", static_cast<unsigned>(limbs[i]));
      d.digits += nine;
    }
    d.point = static_cast<int64_t>(d.digits.size()) - q;
  }
  trim_digits(&d);
  return d;
}

// Compares two nonzero magnitudes in the same base: <0, 0 or >0.
static int compare_digits(const digit_string &a, const digit_string &b) {
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  int c = a.digits.compare(b.digits);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

static bool out_of_range(const char *text, double v) {
  const char *p = text + (*text == '-' || *text == '+');
  if (std::isnan(v)) return false;
  if (std::isinf(v)) return *p != 'i' && *p != 'I';  // not a spelt-out infinity
  double magnitude = std::fabs(v);
  if (magnitude > DBL_MIN) return false;
  bool binary;
  digit_string exact = text_digits(text, &binary);
  if (magnitude == 0) return !exact.digits.empty();
  if (magnitude < DBL_MIN) {
    // A subnormal result underflowed unless it is the number itself. One
    // exception, kept as qz has always answered: just below the least
    // normal double, a number a quarter of the subnormal spacing above
    // its result (halfway between two 53-bit numbers) is not reported.
    uint64_t m = static_cast<uint64_t>(std::ldexp(magnitude, 1074));
    int c = compare_digits(exact, exact_digits(m, 1074, binary));
    if (c > 0 && magnitude >= DBL_MIN / 2 &&
        compare_digits(exact, exact_digits(4 * m + 1, 1076, binary)) == 0)
      return false;
    return c != 0;
  }
  // The least normal double also stands for numbers just below it that
  // round to 53 bits below it: those under 2^-1022 - 2^-1076.
  return compare_digits(exact, exact_digits((UINT64_C(1) << 54) - 1, 1076, binary)) < 0;
}

// A hexadecimal number ("0x1.8p3", after blanks and a sign) converted as
// the C conversion would, but rounded to nearest even on every C library:
// some round numbers of more than 53 significant bits below the least
// normal double wrongly. Returns false, leaving *value alone, when the
// text is not one; *end is set as the C conversion sets it.
static bool hex_double(const char *text, double *value, const char **end) {
  const char *p = text;
  while (is_c_space(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) return false;
  const char *q = p + 2;
  uint64_t m = 0;    // the leading significant bits
  int64_t exp2 = 0;  // the value is m times 2 to this, plus what sticky says
  bool sticky = false, any = false, point = false;
  for (;; q++) {
    if (*q == '.' && !point) {
      point = true;
      continue;
    }
    int d = hex_digit(*q);
    if (d < 0) break;
    any = true;
    if (m >> 60 == 0) {
      m = m << 4 | static_cast<uint64_t>(d);
      if (point) exp2 -= 4;
    } else {
      sticky |= d != 0;
      if (!point) exp2 += 4;
    }
  }
  if (!any) {  // "0x" alone is the number 0, ending before the x
    *value = negative ? -0.0 : 0.0;
    *end = p + 1;
    return true;
  }
  if (*q == 'p' || *q == 'P') {
    const char *e = q + 1;
    bool eneg = *e == '-';
    if (*e == '-' || *e == '+') e++;
    if (*e >= '0' && *e <= '9') {
      int64_t x = 0;
      for (; *e >= '0' && *e <= '9'; e++)
        if (x < 100000) x = x * 10 + (*e - '0');
      exp2 += eneg ? -x : x;
      q = e;
    }
  }
  *end = q;
  if (m == 0) {
    *value = negative ? -0.0 : 0.0;
    return true;
  }
  // Normalise to the top bit, then keep as many bits as the double has at
  // this magnitude: 53, fewer below the least normal double.
  int shift = __builtin_clzll(m);
  m <<= shift;
  exp2 -= shift;
  int64_t top = exp2 + 63;  // the value lies in [2^top, 2^(top+1))
  int64_t keep = top >= -1022 ? 53 : 53 - (-1022 - top);
  double result;
  if (top > 1023) {
    result = HUGE_VAL;
  } else if (keep < 0) {
    result = 0.0;  // below half the least subnormal
  } else {
    uint64_t kept = keep ? m >> (64 - keep) : 0;
    uint64_t rest = keep ? m << keep : m;  // the dropped bits, left-aligned
    bool half = rest >> 63, below = (rest << 1) != 0 || sticky;
    if (half && (below || (kept & 1))) kept++;
    result = std::ldexp(static_cast<double>(kept), static_cast<int>(top - keep + 1));
  }
  *value = negative ? -result : result;
  return true;
}

double arg_double(const char *text) {
  if (!*text) {
    qz_error(warning_status, 0, "empty string treated as 0");
    return 0.0;
  }
  const char *end;
  double value;
  if (!hex_double(text, &value, &end)) {
    char *e;
    value = strtod(text, &e);
    end = e;
  }
  // Some C libraries drop the sign of a NaN; it is the text's.
  if (std::isnan(value)) {
    const char *p = text;
    while (is_c_space(*p)) p++;
    value = std::copysign(value, *p == '-' ? -1.0 : 1.0);
  }
  if (whole_number(text, end) && out_of_range(text, value)) warn_overflow();
  return value;
}

// Conversions as bits of the allowed set.
static constexpr char conversions[] = "csdiouxXeEfFgGaA";

static constexpr unsigned conversion_bit(char c) {
  for (int i = 0; c && conversions[i]; i++)
    if (conversions[i] == c) return 1u << i;
  return 0;
}

static constexpr unsigned bits(const char *set) {
  unsigned b = 0;
  for (; *set; set++) b |= conversion_bit(*set);
  return b;
}

// Past this precision every digit of a double is a zero: its exact
// decimal expansion has at most 1074 digits after the point and 767
// significant ones.
static const int32_t EXACT_DIGITS = 1100;

static void grow_repeated(obstack *obs, size_t n, char c) {
  if (!n) return;  // an arena with no chunk yet has no bytes to fill
  obstack_blank(obs, static_cast<ptrdiff_t>(n));
  memset(obs->next_free - n, c, n);
}

// A number laid out as the C formatter lays it out: its text is a prefix
// (the sign, and the 0x of hexadecimal), digits, and the rest (the
// exponent, if any); a run of zeros goes after the digits, and the field
// is padded to the width with blanks before or after, or with zeros after
// the prefix.
struct number_field {
  const char *text;
  size_t length, prefix_end, digits_end;
  size_t zeros;
};

// Appends the field, or nothing when it is longer than the largest int
// (the formatter fails there).
static void grow_field(obstack *obs, const number_field &f, size_t width, bool left, bool zero_pad) {
  const size_t length = f.length + f.zeros;
  const size_t field = width > length ? width : length;
  if (field > INT_MAX) return;
  const size_t pad = field - length;
  if (!left && !zero_pad) grow_repeated(obs, pad, ' ');
  obstack_grow(obs, f.text, f.prefix_end);
  if (!left && zero_pad) grow_repeated(obs, pad, '0');
  obstack_grow(obs, f.text + f.prefix_end, f.digits_end - f.prefix_end);
  grow_repeated(obs, f.zeros, '0');
  obstack_grow(obs, f.text + f.digits_end, f.length - f.digits_end);
  if (left) grow_repeated(obs, pad, ' ');
}

// How one floating-point directive asked for its field.
struct float_directive {
  char conversion;
  bool plus, space, alternate, zero_pad, left;
  size_t width;
  int32_t precision;  // -1 for none
};

// Writes the sign of a number as the flags show it; returns the end.
static char *put_sign(char *p, const float_directive &d, double v) {
  if (std::signbit(v))
    *p++ = '-';
  else if (d.plus)
    *p++ = '+';
  else if (d.space)
    *p++ = ' ';
  return p;
}

// An infinity or a NaN, in every conversion: the C libraries differ in
// whether a NaN shows its sign.
static void format_nonfinite(obstack *obs, const float_directive &d, double v) {
  bool upper = d.conversion >= 'A' && d.conversion <= 'Z';
  char text[8];
  char *p = put_sign(text, d, v);
  size_t prefix_end = static_cast<size_t>(p - text);
  memcpy(p, std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3);
  number_field f{text, prefix_end + 3, prefix_end, prefix_end + 3, 0};
  grow_field(obs, f, d.width, d.left, false);
}

// %a and %A of a finite number, written here because the C libraries lay
// out subnormal numbers differently. The leading digit is the double's own
// (0 for zero and subnormal numbers, whose exponent is that of the least
// normal one; 1 otherwise), followed by its 52 bits of fraction in 13
// hexadecimal digits, trailing zeros dropped unless a precision is given.
// A precision rounds the digits to nearest, ties to even, and a carry goes
// into the leading digit, which may become 2.
static void format_hex_float(obstack *obs, const float_directive &d, double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
  const int exponent = biased ? biased - 1023 : fraction ? -1022 : 0;
  // The digits as one number: the leading digit, then `digits' of fraction.
  uint64_t value = static_cast<uint64_t>(biased != 0) << 52 | fraction;
  int digits = 13;
  size_t zeros = 0;
  if (d.precision < 0) {
    for (; digits > 0 && !(value & 0xf); digits--) value >>= 4;
  } else if (d.precision < 13) {
    const int shift = 4 * (13 - d.precision);
    const uint64_t dropped = value & ((UINT64_C(1) << shift) - 1), half = UINT64_C(1) << (shift - 1);
    value >>= shift;
    if (dropped > half || (dropped == half && (value & 1))) value++;
    digits = d.precision;
  } else {
    zeros = static_cast<size_t>(d.precision) - 13;
  }
  const bool upper = d.conversion == 'A';
  const char *hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[40];
  char *p = put_sign(text, d, v);
  *p++ = '0';
  *p++ = upper ? 'X' : 'x';
  const size_t prefix_end = static_cast<size_t>(p - text);
  *p++ = hex[value >> (4 * digits)];
  if (digits > 0 || zeros > 0 || d.alternate) *p++ = '.';
  for (int i = digits - 1; i >= 0; i--) *p++ = hex[value >> (4 * i) & 0xf];
  const size_t digits_end = static_cast<size_t>(p - text);
  p += snprintf(p, static_cast<size_t>(text + sizeof text - p), "%c%+d", upper ? 'P' : 'p', exponent);
  number_field f{text, static_cast<size_t>(p - text), prefix_end, digits_end, zeros};
  grow_field(obs, f, d.width, d.left, d.zero_pad);
}

// A finite number whose precision asks for more digits than a double has:
// the library would build the whole field in a wide-character buffer of
// four times its size first. The number is formatted at EXACT_DIGITS
// instead, and the zeros beyond are added here, before the exponent if
// there is one.
static void format_many_digits(obstack *obs, const char *directive, const float_directive &d, double v) {
  char *core = nullptr;
  int n = asprintf(&core, directive, 0, EXACT_DIGITS, v);
  if (n < 0) {
    if (errno == ENOMEM) xalloc_die();
    return;
  }
  const size_t prefix_end = core[0] == '-' || core[0] == '+' || core[0] == ' ' ? 1 : 0;
  number_field f{core, static_cast<size_t>(n), prefix_end, strcspn(core, "eE"),
                 static_cast<size_t>(d.precision - EXACT_DIGITS)};
  grow_field(obs, f, d.width, d.left, d.zero_pad);
  free(core);
}

// One directive of a format text as written: its flags, its width and
// precision (each from digits or from the next argument), its length
// modifier and its conversion.
struct format_spec {
  bool grouping, plus, left, space, zero_pad, alternate;  // ' + - space 0 #
  bool has_precision;                                     // a `.' was written
  bool width_from_arg, precision_from_arg;                // given as `*'
  int32_t width;
  int32_t precision;   // -1 for none (a negative one counts as none)
  const char *length;  // "", "l", "h" or "hh"
  char conversion;     // NUL where the format text ends
};

// The arguments a format takes its values from, in order.
struct format_args {
  int argc;
  token_value **argv;
  int next;
};

// The next argument's text, "" once they run out.
static const char *next_arg_text(format_args *a, bool *present) {
  *present = a->next < a->argc;
  return *present ? ARG(a->argc, a->argv, a->next++) : "";
}

// A width or precision: `*' takes the next argument (0 without one),
// digits are read with 32-bit wrap-around.
static int32_t read_count(const char **f, format_args *a, bool *from_arg) {
  *from_arg = **f == '*';
  if (*from_arg) {
    ++*f;
    bool given;
    const char *t = next_arg_text(a, &given);
    return given ? arg_int(t) : 0;
  }
  uint32_t n = 0;
  for (; **f >= '0' && **f <= '9'; ++*f) n = n * 10 + static_cast<uint32_t>(**f - '0');
  return static_cast<int32_t>(n);
}

// Reads the directive after a `%' at *f, moving *f past it; a width or
// precision given as `*' takes its argument now.
static void parse_directive(const char **f, format_args *a, format_spec *d) {
  const char *p = *f;
  d->grouping = d->plus = d->left = d->space = d->zero_pad = d->alternate = false;
  for (;; p++) {
    switch (*p) {
      case '\'':
        d->grouping = true;
        continue;
      case '+':
        d->plus = true;
        continue;
      case '-':
        d->left = true;
        continue;
      case ' ':
        d->space = true;
        continue;
      case '0':
        d->zero_pad = true;
        continue;
      case '#':
        d->alternate = true;
        continue;
    }
    break;
  }
  d->width = read_count(&p, a, &d->width_from_arg);
  d->precision = -1;
  d->precision_from_arg = false;
  d->has_precision = *p == '.';
  if (d->has_precision) {
    p++;
    d->precision = read_count(&p, a, &d->precision_from_arg);
  }
  d->length = "";
  if (*p == 'l') {
    d->length = "l";
    p++;
  } else if (*p == 'h') {
    d->length = "h";
    p++;
    if (*p == 'h') {
      d->length = "hh";
      p++;
    }
  }
  d->conversion = *p;
  if (d->conversion) p++;
  *f = p;
}

// Whether the directive's conversion goes with its flags, precision and
// length modifier.
static bool directive_allowed(const format_spec &d) {
  // What each flag, a precision and each length modifier rule out.
  constexpr unsigned all = bits(conversions), grouping = bits("aAceEosxX"), sign = bits("cosuxX"),
                     zero_pad = bits("cs"), alternate = bits("cdisu"), precision = bits("c"),
                     long_length = bits("cs"), short_length = bits("aAceEfFgGs");
  unsigned allowed = all;
  if (d.grouping) allowed &= ~grouping;
  if (d.plus) allowed &= ~sign;
  if (d.space) allowed &= ~sign;
  if (d.zero_pad) allowed &= ~zero_pad;
  if (d.alternate) allowed &= ~alternate;
  if (d.has_precision) allowed &= ~precision;
  if (*d.length == 'l') allowed &= ~long_length;
  if (*d.length == 'h') allowed &= ~short_length;
  return allowed & conversion_bit(d.conversion);
}

// The directive in canonical form for the C formatter: the flags in a
// fixed order, the width and precision as `*', and "ll" for 64 bits.
static void canonical_directive(const format_spec &d, char directive[16]) {
  char *p = directive;
  *p++ = '%';
  if (d.grouping) *p++ = '\'';
  if (d.plus) *p++ = '+';
  if (d.left) *p++ = '-';
  if (d.space) *p++ = ' ';
  if (d.zero_pad) *p++ = '0';
  if (d.alternate) *p++ = '#';
  *p++ = '*';
  if (d.conversion != 'c') *p++ = '.', *p++ = '*';
  for (const char *l = d.length; *l; l++) *p++ = *l;
  constexpr unsigned floating = bits("eEfFgGaA");
  if (*d.length == 'l' && !(floating & conversion_bit(d.conversion))) *p++ = 'l';
  *p++ = d.conversion;
  *p = '\0';
}

// A floating-point directive of d, the value v: written here where the C
// libraries differ or would build an overlong field, else by the C
// formatter (*out, the result of asprintf in *r). False when the
// directive produces nothing.
static bool format_float(obstack *obs, const format_spec &d, const char *directive, double v, char **out,
                         int *r) {
  const char conversion = d.conversion;
  const int32_t width = d.width;
  int32_t precision = d.precision;
  float_directive fd;
  fd.conversion = conversion;
  fd.plus = d.plus;
  fd.space = d.space;
  fd.alternate = d.alternate;
  fd.zero_pad = d.zero_pad;
  fd.left = d.left || width < 0;  // a negative width from * left-justifies
  fd.width = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  fd.precision = precision < 0 ? -1 : precision;
  if (!std::isfinite(v)) {
    format_nonfinite(obs, fd, v);
    return false;
  }
  if (conversion == 'a' || conversion == 'A') {
    format_hex_float(obs, fd, v);
    return false;
  }
  bool general = conversion == 'g' || conversion == 'G';
  if (precision >= 0 && !general &&
      static_cast<int64_t>(precision) + (conversion == 'f' || conversion == 'F' ? 2 : 6) > INT_MAX)
    return false;
  if (precision > EXACT_DIGITS) {
    // %g drops the trailing zeros (unless #): the shorter precision
    // gives the same text.
    if (!general || d.alternate) {
      format_many_digits(obs, directive, fd, v);
      return false;
    }
    precision = EXACT_DIGITS;
  }
  *r = asprintf(out, directive, width, precision, v);
  return true;
}

// Appends the expansion of one allowed directive, taking its value from
// the arguments.
static void format_directive(obstack *obs, const format_spec &d, format_args *a) {
  char directive[16];
  canonical_directive(d, directive);
  const int32_t width = d.width, precision = d.precision;

  bool present;
  const char *text = next_arg_text(a, &present);
  // A result longer than the largest int gives nothing. Where the width
  // or precision alone proves that, the formatter is not asked: it would
  // build the whole field first (floating point in a wide-character
  // buffer four times its size). A width of -2^31 is a field of 2^31
  // bytes; a finite number with precision p takes at least p + 2 bytes
  // in %f and p + 6 in %e.
  bool too_long = width == INT32_MIN;
  char *out = nullptr;
  int r = -1;
  switch (d.conversion) {
    case 'c': {
      int32_t c = present ? arg_int(text) : 0;
      if (!too_long) r = asprintf(&out, directive, width, c);
      break;
    }
    case 's':
      if (!too_long) r = asprintf(&out, directive, width, precision, text);
      break;
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (*d.length == 'l') {
        // 64 bits on every word size: the directive gets "ll".
        long long v = present ? arg_long(text) : 0;
        if (!too_long) r = asprintf(&out, directive, width, precision, v);
      } else {
        int32_t v = present ? arg_int(text) : 0;
        if (!too_long) r = asprintf(&out, directive, width, precision, v);
      }
      break;
    default: {
      double v = present ? arg_double(text) : 0.0;
      // From here on, written here or nothing.
      if (!too_long) too_long = !format_float(obs, d, directive, v, &out, &r);
      break;
    }
  }
  if (too_long) return;  // the directive produces nothing
  if (r < 0) {
    if (errno == ENOMEM) xalloc_die();
    return;  // the directive produces nothing
  }
  obstack_sgrow(obs, out);
  free(out);
}

void expand_format(obstack *obs, int argc, token_value **argv) {
  const char *format = argc > 0 ? ARG(argc, argv, 0) : "";
  format_args args = {argc, argv, 1};
  const char *f = format;
  while ((f = obstack_grow_until(obs, f, '%'))) {
    if (*f == '%') {
      obstack_1grow(obs, '%');
      f++;
      continue;
    }
    format_spec d;
    parse_directive(&f, &args, &d);
    if (!directive_allowed(d)) {
      qz_error(warning_status, 0, "Warning: unrecognized specifier in `%s'", format);
      if (!d.conversion) return;
      continue;
    }
    format_directive(obs, d, &args);
  }
}
