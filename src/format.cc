// The format engine: printf-like directives checked against what each
// conversion allows, rebuilt in canonical form and handed one by one to
// the C library's formatter in the C locale.
#include "src/qz.h"

#include <cerrno>
#include <climits>
#include <cmath>

static inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The shared tail of the three converters: one warning at most, in order.
static void check_conversion(const char *text, const char *end, bool overflow) {
  if (*end)
    qz_error(warning_status, 0, "non-numeric argument %s", text);
  else if (is_space(*text))
    qz_error(warning_status, 0, "leading whitespace ignored");
  else if (overflow)
    qz_error(warning_status, 0, "numeric overflow detected");
}

// A decimal integer argument; narrow also counts values beyond 32 bits as
// an overflow.
static long arg_integer(const char *text, bool narrow) {
  if (!*text) {
    qz_error(warning_status, 0, "empty string treated as 0");
    return 0;
  }
  errno = 0;
  char *end;
  long value = strtol(text, &end, 10);
  check_conversion(text, end, errno == ERANGE || (narrow && (value > INT32_MAX || value < INT32_MIN)));
  return value;
}

long arg_long(const char *text) { return arg_integer(text, false); }

int32_t arg_int(const char *text) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(arg_integer(text, true))));
}

double arg_double(const char *text) {
  if (!*text) {
    qz_error(warning_status, 0, "empty string treated as 0");
    return 0.0;
  }
  errno = 0;
  char *end;
  double value = strtod(text, &end);
  check_conversion(text, end, errno == ERANGE);
  return value;
}

// Conversions as bits of the allowed set.
static unsigned conversion_bit(char c) {
  static const char conversions[] = "csdiouxXeEfFgGaA";
  const char *p = c ? strchr(conversions, c) : nullptr;
  return p ? 1u << (p - conversions) : 0;
}

static unsigned bits(const char *set) {
  unsigned b = 0;
  for (; *set; set++) b |= conversion_bit(*set);
  return b;
}

// Past this precision every digit of a double is a zero: its exact
// decimal expansion has at most 1074 digits after the point and 767
// significant ones, its hexadecimal one 13 digits after the point.
static const int32_t EXACT_DIGITS = 1100;

static void grow_repeated(obstack *obs, size_t n, char c) {
  if (!n) return;  // an arena with no chunk yet has no bytes to fill
  obstack_blank(obs, static_cast<ptrdiff_t>(n));
  memset(obs->next_free - n, c, n);
}

// A finite number whose precision asks for more digits than a double has:
// the library would build the whole field in a wide-character buffer of
// four times its size first. The number is formatted at EXACT_DIGITS
// instead, the zeros beyond are added here (before the exponent, if any),
// and the field padded as the library pads it. A result longer than the
// largest int gives nothing.
static void format_many_digits(obstack *obs, const char *directive, char conversion, bool left,
                               bool zero_pad, int32_t width, int32_t precision, double v) {
  char *core = nullptr;
  int n = asprintf(&core, directive, 0, EXACT_DIGITS, v);
  if (n < 0) {
    if (errno == ENOMEM) xalloc_die();
    return;
  }
  const size_t zeros = static_cast<size_t>(precision - EXACT_DIGITS);
  const size_t length = static_cast<size_t>(n) + zeros;
  const size_t field = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) : length;
  if (field > INT_MAX) {
    free(core);
    return;
  }
  // The digits end where the exponent begins, or at the end; hexadecimal
  // digits include e.
  size_t digits_end = strcspn(core, conversion == 'a' || conversion == 'A' ? "pP" : "eE");
  // Zeros of padding go after the sign and the 0x of hexadecimal.
  size_t prefix = core[0] == '-' || core[0] == '+' || core[0] == ' ' ? 1 : 0;
  if (core[prefix] == '0' && (core[prefix + 1] == 'x' || core[prefix + 1] == 'X')) prefix += 2;
  const size_t pad = field - length;
  if (!left && !zero_pad) grow_repeated(obs, pad, ' ');
  obstack_grow(obs, core, prefix);
  if (!left && zero_pad) grow_repeated(obs, pad, '0');
  obstack_grow(obs, core + prefix, digits_end - prefix);
  grow_repeated(obs, zeros, '0');
  obstack_grow(obs, core + digits_end, static_cast<size_t>(n) - digits_end);
  if (left) grow_repeated(obs, pad, ' ');
  free(core);
}

void expand_format(obstack *obs, int argc, token_value **argv) {
  const char *format = argc > 0 ? ARG(argc, argv, 0) : "";
  int next_arg = 1;
  auto next_text = [&](bool *present) -> const char * {
    *present = next_arg < argc;
    return *present ? ARG(argc, argv, next_arg++) : "";
  };

  static const struct {
    char flag;
    const char *removes;
  } flag_rules[] = {
      {'\'', "aAceEosxX"}, {'+', "cosuxX"}, {'-', ""},
      {' ', "cosuxX"},     {'0', "cs"},     {'#', "cdisu"},
  };

  const char *f = format;
  while ((f = obstack_grow_until(obs, f, '%'))) {
    if (*f == '%') {
      obstack_1grow(obs, '%');
      f++;
      continue;
    }

    unsigned allowed = bits("csdiouxXeEfFgGaA");
    bool seen[6] = {};
    for (bool more = true; more;) {
      more = false;
      for (size_t i = 0; i < 6; i++)
        if (*f == flag_rules[i].flag) {
          seen[i] = true;
          allowed &= ~bits(flag_rules[i].removes);
          f++;
          more = true;
          break;
        }
    }

    // A width or precision: `*' takes the next argument (0 without one),
    // digits are read with 32-bit wrap-around.
    auto read_count = [&]() -> int32_t {
      if (*f == '*') {
        f++;
        bool given;
        const char *t = next_text(&given);
        return given ? arg_int(t) : 0;
      }
      uint32_t n = 0;
      for (; *f >= '0' && *f <= '9'; f++) n = n * 10 + static_cast<uint32_t>(*f - '0');
      return static_cast<int32_t>(n);
    };
    int32_t width = read_count();
    int32_t precision = -1;
    if (*f == '.') {
      allowed &= ~bits("c");
      f++;
      precision = read_count();
    }

    const char *length = "";
    if (*f == 'l') {
      length = "l";
      allowed &= ~bits("cs");
      f++;
    } else if (*f == 'h') {
      length = "h";
      f++;
      if (*f == 'h') {
        length = "hh";
        f++;
      }
      allowed &= ~bits("aAceEfFgGs");
    }

    char conversion = *f;
    if (conversion) f++;
    if (!(allowed & conversion_bit(conversion))) {
      qz_error(warning_status, 0, "Warning: unrecognized specifier in `%s'", format);
      if (!conversion) return;
      continue;
    }

    char directive[16];
    char *d = directive;
    *d++ = '%';
    for (size_t i = 0; i < 6; i++)
      if (seen[i]) *d++ = flag_rules[i].flag;
    *d++ = '*';
    if (conversion != 'c') *d++ = '.', *d++ = '*';
    for (const char *l = length; *l; l++) *d++ = *l;
    *d++ = conversion;
    *d = '\0';

    bool present;
    const char *text = next_text(&present);
    // A result longer than the largest int gives nothing. Where the width
    // or precision alone proves that, the formatter is not asked: it would
    // build the whole field first (floating point in a wide-character
    // buffer four times its size). A width of -2^31 is a field of 2^31
    // bytes; a finite number with precision p takes at least p + 2 bytes
    // in %f and p + 6 in %e and %a.
    bool too_long = width == INT32_MIN;
    char *out = nullptr;
    int r = -1;
    switch (conversion) {
      case 'c': {
        int32_t c = present ? arg_int(text) : 0;
        if (!too_long) r = asprintf(&out, directive, width, c);
        break;
      }
      case 's':
        if (!too_long) r = asprintf(&out, directive, width, precision, text);
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        if (*length == 'l') {
          long v = present ? arg_long(text) : 0L;
          if (!too_long) r = asprintf(&out, directive, width, precision, v);
        } else {
          int32_t v = present ? arg_int(text) : 0;
          if (!too_long) r = asprintf(&out, directive, width, precision, v);
        }
        break;
      default: {
        double v = present ? arg_double(text) : 0.0;
        bool general = conversion == 'g' || conversion == 'G';
        if (std::isfinite(v) && precision >= 0 && !general) {
          int64_t least = static_cast<int64_t>(precision) + (conversion == 'f' || conversion == 'F' ? 2 : 6);
          if (least > INT_MAX) too_long = true;
        }
        if (too_long) break;
        if (precision > EXACT_DIGITS) {
          // %g drops the trailing zeros (unless #), and an infinity or a
          // NaN has no digits: the shorter precision gives the same text.
          if (!std::isfinite(v) || (general && !seen[5])) {
            precision = EXACT_DIGITS;
          } else {
            bool left = seen[2] || width < 0;  // a negative width from * left-justifies
            format_many_digits(obs, directive, conversion, left, seen[4], width < 0 ? -width : width, precision, v);
            too_long = true;  // already written, or nothing
            break;
          }
        }
        r = asprintf(&out, directive, width, precision, v);
        break;
      }
    }
    if (too_long) continue;  // the directive produces nothing
    if (r < 0) {
      if (errno == ENOMEM) xalloc_die();
      continue;  // the directive produces nothing
    }
    obstack_sgrow(obs, out);
    free(out);
  }
}
