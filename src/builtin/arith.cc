// Arithmetic and format builtins: eval, incr, decr over the expression
// evaluator, and format over the format engine.
#include "src/builtin/builtin.h"

// Radix and width are checked before the expression is evaluated, so a rejected argument returns
// with nothing appended to obs.
void qz_eval(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 4)) return;
  int32_t radix = 10, width = 1, value;
  // An empty radix argument keeps the default of 10.
  if (argc >= 3 && *ARG(argc, argv, 2) && !numeric_arg(argv[0], ARG(argc, argv, 2), &radix)) return;
  if (radix < 1 || radix > 36) {
    qz_error(warning_status, 0, "radix %d in builtin `%s' out of range", radix, ARG(argc, argv, 0));
    return;
  }
  if (argc >= 4 && !numeric_arg(argv[0], ARG(argc, argv, 3), &width)) return;
  if (width < 0) {
    qz_error(warning_status, 0, "negative width to builtin `%s'", ARG(argc, argv, 0));
    return;
  }
  const char *expr = ARG(argc, argv, 1);
  if (!*expr) {
    qz_error(warning_status, 0, "empty string treated as 0 in builtin `%s'", ARG(argc, argv, 0));
    value = 0;
  } else if (evaluate(expr, &value)) {
    return;
  }
  if (radix == 1) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      obstack_1grow(obs, '-');
      // Negating as unsigned avoids signed overflow: -2147483648 gives magnitude 2147483648.
      magnitude = 0u - magnitude;
    }
    // Width counts digits, not the sign: -2 with width 4 gives -0011. The 64-bit index keeps a
    // magnitude above INT32_MAX from turning negative here.
    for (int64_t i = magnitude; i < width; i++) obstack_1grow(obs, '0');
    for (uint32_t i = 0; i < magnitude; i++) obstack_1grow(obs, '1');
    return;
  }
  const char *digits = ntoa(value, radix);
  // The sign must go out before the padding, so -5 with width 3 becomes -005.
  if (*digits == '-') {
    obstack_1grow(obs, '-');
    digits++;
  }
  for (int64_t i = static_cast<int64_t>(strlen(digits)); i < width; i++) obstack_1grow(obs, '0');
  obstack_sgrow(obs, digits);
}

static void increment(obstack *obs, int argc, token_value **argv, uint32_t delta) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  int32_t value;
  if (!numeric_arg(argv[0], ARG(argc, argv, 1), &value)) return;
  // The unsigned sum wraps, so incrementing 2147483647 yields -2147483648.
  shipout_int(obs, static_cast<int32_t>(static_cast<uint32_t>(value) + delta));
}

void qz_incr(obstack *obs, int argc, token_value **argv) { increment(obs, argc, argv, 1u); }
// Adding ~0u modulo 2^32 subtracts one: 5 becomes 4.
void qz_decr(obstack *obs, int argc, token_value **argv) { increment(obs, argc, argv, ~0u); }

void qz_format(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  // Shifting by one drops the builtin's own name, leaving the format string first.
  expand_format(obs, argc - 1, argv + 1);
}
