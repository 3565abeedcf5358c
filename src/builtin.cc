// Builtin macros: the registry and its installation, the argument helpers
// every builtin uses, the store routines for definitions, and the body
// substitution of user macros.
#include "src/qz.h"

#include <cerrno>
#include <climits>

static void qz_placeholder(obstack *obs, int argc, token_value **argv);

// The rows up to the terminator are the builtins; the row after it answers
// for a builtin that a frozen file names but this build lacks.
static const builtin builtin_tab[] = {
    {nullptr, 0, 0, 0, nullptr},
    {"placeholder", 1, 0, 0, qz_placeholder},
};

struct predefined {
  const char *unix_name;
  const char *zor_name;
  const char *expansion_text;
};

static const predefined predefined_tab[] = {
    {"unix", "__unix__", ""},
    {nullptr, "__zor__", ""},
    {nullptr, nullptr, nullptr},
};

static const builtin *placeholder_row() {
  const builtin *bp = builtin_tab;
  while (bp->name) bp++;
  return bp + 1;
}

const builtin *find_builtin_by_name(const char *name) {
  const builtin *bp = builtin_tab;
  for (; bp->name; bp++)
    if (strcmp(bp->name, name) == 0) return bp;
  return bp + 1;
}

const builtin *find_builtin_by_addr(builtin_function *func) {
  for (const builtin *bp = builtin_tab; bp->name; bp++)
    if (bp->func == func) return bp;
  return func == qz_placeholder ? placeholder_row() : nullptr;
}

void define_builtin(const char *name, const builtin *bp, lookup_mode mode) {
  symbol *sym = lookup_symbol(name, mode);
  if (sym->value.kind == VALUE_TEXT) free(sym->value.u.text);
  sym->value.kind = VALUE_BUILTIN;
  sym->value.u.func = bp->func;
  sym->accepts_builtin_refs = bp->accepts_builtin_refs;
  sym->needs_parens = bp->needs_parens;
}

static void check_macro_sequence(const char *name, const char *text);

void define_user_macro(const char *name, const char *text, lookup_mode mode) {
  char *copy = xstrdup(text ? text : "");
  symbol *sym = lookup_symbol(name, mode);
  if (sym->value.kind == VALUE_TEXT) free(sym->value.u.text);
  sym->value.kind = VALUE_TEXT;
  sym->value.u.text = copy;
  sym->accepts_builtin_refs = 0;
  sym->needs_parens = 0;
  if (text) check_macro_sequence(sym->name, copy);
}

void builtin_init() {
  for (const builtin *bp = builtin_tab; bp->name; bp++) {
    if (no_zor_extensions && bp->is_extension) continue;
    if (prefix_all_builtins) {
      char *name = xasprintf("qz_%s", bp->name);
      define_builtin(name, bp, LOOKUP_INSERT);
      free(name);
    } else {
      define_builtin(bp->name, bp, LOOKUP_INSERT);
    }
  }
  for (const predefined *pp = predefined_tab; pp->expansion_text; pp++) {
    const char *name = no_zor_extensions ? pp->unix_name : pp->zor_name;
    if (name) define_user_macro(name, pp->expansion_text, LOOKUP_INSERT);
  }
}

// ------------------------------------------------------- macro sequences

void set_macro_sequence(const char *) {}
void free_macro_sequence() {}
static void check_macro_sequence(const char *, const char *) {}

// ------------------------------------------------------ argument helpers

bool bad_argc(const token_value *name, int argc, int min, int max) {
  if (min > 0 && argc < min) {
    if (!suppress_warnings)
      qz_error(warning_status, 0, "Warning: too few arguments to builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  if (max > 0 && argc > max && !suppress_warnings)
    qz_error(warning_status, 0, "Warning: excess arguments to builtin `%s' ignored",
             TOKEN_TEXT(name));
  return false;
}

bool numeric_arg(const token_value *name, const char *text, int32_t *result) {
  if (!*text) {
    *result = 0;
    qz_error(warning_status, 0, "empty string treated as 0 in builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  errno = 0;
  char *end;
  long value = strtol(text, &end, 10);
  *result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
  if (*end || end == text) {
    qz_error(warning_status, 0, "non-numeric argument to builtin `%s'", TOKEN_TEXT(name));
    return false;
  }
  switch (*text) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      qz_error(warning_status, 0, "leading whitespace ignored in builtin `%s'", TOKEN_TEXT(name));
      return true;
  }
  if (errno == ERANGE)
    qz_error(warning_status, 0, "numeric overflow detected in builtin `%s'", TOKEN_TEXT(name));
  return true;
}

const char *ntoa(int32_t value, int radix) {
  static char buf[256];
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char *p = buf + sizeof buf;
  *--p = '\0';
  bool negative = value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = digits[magnitude % static_cast<uint32_t>(radix)];
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  if (negative) *--p = '-';
  return p;
}

void shipout_int(obstack *obs, int32_t value) { obstack_sgrow(obs, ntoa(value, 10)); }

void dump_args(obstack *obs, int argc, token_value **argv, const char *sep, bool quoted) {
  size_t sep_len = strlen(sep);
  for (int i = 1; i < argc; i++) {
    if (i > 1) obstack_grow(obs, sep, sep_len);
    if (quoted) obstack_grow(obs, lquote.text, lquote.length);
    obstack_sgrow(obs, ARG(argc, argv, i));
    if (quoted) obstack_grow(obs, rquote.text, rquote.length);
  }
}

// ---------------------------------------------------- user-macro bodies

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

void expand_user_macro(obstack *obs, symbol *sym, int argc, token_value **argv) {
  const char *text = sym->value.u.text;
  for (;;) {
    const char *dollar = strchr(text, '$');
    if (!dollar) {
      obstack_sgrow(obs, text);
      return;
    }
    obstack_grow(obs, text, static_cast<size_t>(dollar - text));
    text = dollar + 1;
    char c = *text;
    if (is_digit(c)) {
      long n;
      if (no_zor_extensions) {
        n = c - '0';
        text++;
      } else {
        // A number too large for 32 bits is beyond the last argument.
        n = 0;
        for (; is_digit(*text); text++)
          if (n <= INT32_MAX) n = n * 10 + (*text - '0');
      }
      if (n < argc) obstack_sgrow(obs, ARG(argc, argv, static_cast<int>(n)));
    } else if (c == '#') {
      shipout_int(obs, argc - 1);
      text++;
    } else if (c == '*' || c == '@') {
      dump_args(obs, argc, argv, ",", c == '@');
      text++;
    } else {
      obstack_1grow(obs, '$');
    }
  }
}

// ------------------------------------------------------------- builtins

static void qz_placeholder(obstack *obs, int argc, token_value **argv) {
  qz_error(warning_status, 0, "builtin `%s' requested by frozen file is not supported",
           argc > 0 ? ARG(argc, argv, 0) : "");
}
