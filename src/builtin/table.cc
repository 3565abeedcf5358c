// The builtin registry: the table of builtins with what each one is,
// their installation with the predefined macros, the store routines that
// turn a name and a value into a definition, the --warn-macro-sequence
// check, the --safer rules, and the argument helpers every builtin uses.
#include <array>
#include <climits>

#include "lib/regex.h"
#include "src/builtin/builtin.h"

// The rows up to the terminator are the builtins; the row after it answers
// for a builtin that a frozen file names but this build lacks. Columns:
// extension, accepts builtin references, needs parentheses, keeps argument
// references (through the list routine), refused by --safer, file names
// checked by --safer; the function and its list routine.
static constexpr builtin builtin_tab[] = {
    {"__file__", 1, 0, 0, 0, 0, 0, qz___file__, nullptr},
    {"__line__", 1, 0, 0, 0, 0, 0, qz___line__, nullptr},
    {"__program__", 1, 0, 0, 0, 0, 0, qz___program__, nullptr},
    {"builtin", 1, 1, 1, 0, 0, 0, qz_builtin, nullptr},
    {"changecom", 0, 0, 0, 0, 0, 0, qz_changecom, nullptr},
    {"changequote", 0, 0, 0, 0, 0, 0, qz_changequote, nullptr},
    {"debugfile", 1, 0, 0, 0, 1, 0, qz_debugfile, nullptr},
    {"debugmode", 1, 0, 0, 0, 0, 0, qz_debugmode, nullptr},
    {"decr", 0, 0, 1, 0, 0, 0, qz_decr, nullptr},
    {"define", 0, 1, 1, 0, 0, 0, qz_define, nullptr},
    {"defn", 0, 0, 1, 0, 0, 0, qz_defn, nullptr},
    {"divert", 0, 0, 0, 0, 0, 0, qz_divert, nullptr},
    {"divnum", 0, 0, 0, 0, 0, 0, qz_divnum, nullptr},
    {"dnl", 0, 0, 0, 0, 0, 0, qz_dnl, nullptr},
    {"dumpdef", 0, 0, 0, 0, 0, 0, qz_dumpdef, nullptr},
    {"errprint", 0, 0, 1, 0, 0, 0, qz_errprint, nullptr},
    {"esyscmd", 1, 0, 1, 0, 1, 0, qz_esyscmd, nullptr},
    {"eval", 0, 0, 1, 0, 0, 0, qz_eval, nullptr},
    {"format", 1, 0, 1, 0, 0, 0, qz_format, nullptr},
    {"ifdef", 0, 0, 1, 0, 0, 0, qz_ifdef, nullptr},
    {"ifelse", 0, 0, 1, 1, 0, 0, qz_ifelse, qz_ifelse_list},
    {"include", 0, 0, 1, 0, 0, 1, qz_include, nullptr},
    {"incr", 0, 0, 1, 0, 0, 0, qz_incr, nullptr},
    {"index", 0, 0, 1, 0, 0, 0, qz_index, nullptr},
    {"indir", 1, 1, 1, 0, 0, 0, qz_indir, nullptr},
    {"len", 0, 0, 1, 0, 0, 0, qz_len, nullptr},
    {"maketemp", 0, 0, 1, 0, 1, 0, qz_maketemp, nullptr},
    {"mkstemp", 0, 0, 1, 0, 1, 0, qz_mkstemp, nullptr},
    {"patsubst", 1, 0, 1, 0, 0, 0, qz_patsubst, nullptr},
    {"popdef", 0, 0, 1, 0, 0, 0, qz_popdef, nullptr},
    {"pushdef", 0, 1, 1, 0, 0, 0, qz_pushdef, nullptr},
    {"qzexit", 0, 0, 0, 0, 0, 0, qz_qzexit, nullptr},
    {"qzwrap", 0, 0, 1, 0, 0, 0, qz_qzwrap, nullptr},
    {"regexp", 1, 0, 1, 0, 0, 0, qz_regexp, nullptr},
    {"shift", 0, 0, 1, 1, 0, 0, qz_shift, qz_shift_list},
    {"sinclude", 0, 0, 1, 0, 0, 1, qz_sinclude, nullptr},
    {"substr", 0, 0, 1, 0, 0, 0, qz_substr, nullptr},
    {"syscmd", 0, 0, 1, 0, 1, 0, qz_syscmd, nullptr},
    {"sysval", 0, 0, 0, 0, 0, 0, qz_sysval, nullptr},
    {"traceoff", 0, 0, 0, 0, 0, 0, qz_traceoff, nullptr},
    {"traceon", 0, 0, 0, 0, 0, 0, qz_traceon, nullptr},
    {"translit", 0, 0, 1, 0, 0, 0, qz_translit, nullptr},
    {"undefine", 0, 0, 1, 0, 0, 0, qz_undefine, nullptr},
    {"undivert", 0, 0, 0, 0, 0, 1, qz_undivert, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
    {"placeholder", 1, 0, 0, 0, 0, 0, qz_placeholder, nullptr},
};

// A predefined macro under its two names: unix_name applies without extensions and zor_name with
// them. A null name means that the macro does not exist in that mode.
struct predefined {
  const char *unix_name;
  const char *zor_name;
  const char *expansion_text;
};

// The last row is known by its null expansion_text. A null name could not mark the end, because
// the second row has one too.
static const predefined predefined_tab[] = {
    {"unix", "__unix__", ""},
    {nullptr, "__zor__", ""},
    {nullptr, nullptr, nullptr},
};

// Gives the row behind the terminator, which the loops over names stop short of. The table must
// therefore keep the placeholder directly after the terminator.
static const builtin *placeholder_row() {
  const builtin *bp = builtin_tab;
  while (bp->name) bp++;
  return bp + 1;
}

// Does not return null: an unknown name gives the placeholder row, so callers test for
// qz_placeholder. The linear search stops at the terminator, hence the name placeholder itself is
// not found as a builtin.
const builtin *find_builtin_by_name(const char *name) {
  const builtin *bp = builtin_tab;
  for (; bp->name; bp++)
    if (strcmp(bp->name, name) == 0) return bp;
  return bp + 1;
}

const builtin *find_builtin_by_addr(builtin_function *func) {
  for (const builtin *bp = builtin_tab; bp->name; bp++)
    if (bp->func == func) return bp;
  // The loop ends before the placeholder row, so its function is matched separately. Unlike the
  // search by name, an unknown function gives null.
  return func == qz_placeholder ? placeholder_row() : nullptr;
}

// The rows that keep argument references, gathered from the table when the
// program is built: the engine asks for one on every call whose arguments
// hold references, and there are only a few.
static constexpr int LIST_ROW_COUNT = [] {
  int n = 0;
  // The column holds 0 or 1, so the sum is the number of rows marked: 2 at present, for ifelse and
  // shift.
  for (const builtin *bp = builtin_tab; bp->name; bp++) n += bp->keeps_arg_refs;
  return n;
}();
static constexpr std::array<const builtin *, LIST_ROW_COUNT> list_rows = [] {
  std::array<const builtin *, LIST_ROW_COUNT> rows{};
  int n = 0;
  for (const builtin *bp = builtin_tab; bp->name; bp++)
    if (bp->keeps_arg_refs) rows[n++] = bp;
  return rows;
}();

// Null means that func has no list routine and takes plain arguments only.
arg_list_function *list_variant(builtin_function *func) {
  for (const builtin *bp : list_rows)
    if (bp->func == func) return bp->list_func;
  return nullptr;
}

void qz_placeholder(obstack *obs, int argc, token_value **argv) {
  qz_error(warning_status, 0, "builtin `%s' requested by frozen file is not supported",
           argc > 0 ? ARG(argc, argv, 0) : "");
}

// Makes name stand for the builtin of row bp. The old text must be released before the value is
// overwritten, which would lose the pointer to it.
void define_builtin(const char *name, const builtin *bp, lookup_mode mode) {
  symbol *sym = lookup_symbol(name, mode);
  release_text(sym);
  sym->value.kind = VALUE_BUILTIN;
  sym->value.u.func = bp->func;
  // Both flags are copied into the symbol, so that a caller such as qz_indir can read them without
  // searching the table.
  sym->accepts_builtin_refs = bp->accepts_builtin_refs;
  sym->needs_parens = bp->needs_parens;
}

void define_user_macro(const char *name, const char *text, lookup_mode mode) {
  // Copied before the lookup and release_text, since text may belong to the very definition being
  // replaced. The copy then belongs to the symbol.
  char *copy = xstrdup(text ? text : "");
  symbol *sym = lookup_symbol(name, mode);
  release_text(sym);
  sym->value.kind = VALUE_TEXT;
  sym->value.u.text = copy;
  // The entry may have held a builtin before, so its flags are cleared: a user macro takes no
  // builtin references and needs no parentheses.
  sym->accepts_builtin_refs = 0;
  sym->needs_parens = 0;
  // Null text is stored as an empty definition and skips the check.
  if (text) check_macro_sequence(sym->name, copy);
}

void builtin_init() {
  for (const builtin *bp = builtin_tab; bp->name; bp++) {
    if (no_zor_extensions && bp->is_extension) continue;
    // With the prefix, len is installed as qz_len and the plain name stays free. The predefined
    // macros below are not prefixed.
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

const char DEFAULT_MACRO_SEQUENCE[] = "\\$\\({[^}]*}\\|[0-9][0-9]+\\)";

// Tells whether the pattern and registers below are set up. Code that uses or frees them must test
// it first.
static bool macro_sequence_inuse;
static regex_pattern macro_sequence_re;
static regex_registers macro_sequence_regs;

// A null pattern selects the default, while an empty one turns the check off.
void set_macro_sequence(const char *pattern) {
  if (!pattern) pattern = DEFAULT_MACRO_SEQUENCE;
  if (!*pattern) {
    macro_sequence_inuse = false;
    return;
  }
  const char *msg = regex_compile(&macro_sequence_re, pattern, strlen(pattern));
  if (msg) qz_error(EXIT_FAILURE, 0, "--warn-macro-sequence: bad regular expression `%s': %s", pattern, msg);
  regex_registers_init(&macro_sequence_regs);
  macro_sequence_inuse = true;
}

void free_macro_sequence() {
  if (!macro_sequence_inuse) return;
  regex_free(&macro_sequence_re);
  regex_registers_free(&macro_sequence_regs);
  // Cleared so that a second call does nothing instead of freeing the pattern twice.
  macro_sequence_inuse = false;
}

// Warns about text in a definition that looks like a parameter reference
// this dialect does not have, such as ${1} or $10.
void check_macro_sequence(const char *name, const char *text) {
  if (!macro_sequence_inuse) return;
  size_t length = strlen(text);
  size_t start = 0;
  long pos;
  // Each search starts where the last match ended. In a$10b the default pattern matches from 1 to
  // 4, the warning shows $10, and the next search starts at 4.
  while (start <= length && (pos = regex_search(&macro_sequence_re, text, length, start, length - start,
                                                &macro_sequence_regs)) >= 0) {
    long from = macro_sequence_regs.start[0], to = macro_sequence_regs.end[0];
    // An empty match has nothing to show. Moving one past it keeps the loop from finding it again.
    if (from == to) {
      start = static_cast<size_t>(pos) + 1;
      continue;
    }
    qz_error(warning_status, 0, "Warning: definition of `%s' contains sequence `%.*s'", name,
             static_cast<int>(to - from), text + from);
    start = static_cast<size_t>(to);
  }
  // If the loop ended because start passed the end of the text, pos still holds the result of an
  // earlier match. Only a search that really ran last can report -2.
  if (start <= length && pos == -2) {
    // The engine gave up (out of memory): the check was not done.
    qz_error(warning_status, 0, "error checking --warn-macro-sequence for macro `%s'", name);
    retcode = EXIT_FAILURE;
  }
}

// ------------------------------------------------------------ --safer

bool safer_allows(builtin_function *func, const token_value *name) {
  // The row is read without a null test, so func must be a function of the table or
  // qz_placeholder. With --safer off the table is not searched at all.
  if (!safer_mode || !find_builtin_by_addr(func)->safer_refused) return true;
  qz_error(warning_status, 0, "`%s' is disabled by --safer", name->u.text);
  // The run goes on after a refusal, but ends as a failure.
  retcode = EXIT_FAILURE;
  return false;
}

// Under --safer only a relative name without a ".." component, which
// resolves below the current directory or an include directory.
bool safer_file_name(builtin_function *func, const char *name) {
  if (!safer_mode || !find_builtin_by_addr(func)->safer_file_names) return true;
  // An absolute name is refused at once, and the loop over its components is then skipped.
  bool refused = *name == '/';
  for (const char *p = name; !refused && *p;) {
    const char *end = strchr(p, '/');
    if (!end) end = p + strlen(p);
    // Only a component of exactly two dots is refused: a/../b is, while a..b and ... pass.
    refused = end - p == 2 && p[0] == '.' && p[1] == '.';
    // Steps over the slash, or stays on the terminator, which ends the loop after the last
    // component.
    p = *end ? end + 1 : end;
  }
  if (!refused) return true;
  qz_error(warning_status, 0, "cannot open `%s': refused by --safer", name);
  retcode = EXIT_FAILURE;
  return false;
}

// ------------------------------------------------------ argument helpers

bool numeric_arg(const token_value *name, const char *text, int32_t *result) {
  // Empty text counts as 0 with a warning and still returns true. False is returned only for text
  // that is not a number.
  if (!*text) {
    *result = 0;
    qz_error(warning_status, 0, "empty string treated as 0 in builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  const char *end;
  bool overflow;
  // The result keeps the low 32 bits of a 64-bit value: 4294967297 is stored as 1, without an
  // overflow warning, since overflow reports only what exceeds 64 bits. The result is written even
  // when false is returned, so callers must go by the return value.
  int64_t value = parse_decimal(text, &end, &overflow);
  *result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  if (*end || end == text) {
    qz_error(warning_status, 0, "non-numeric argument to builtin `%s'", TOKEN_TEXT(name));
    return false;
  }
  // Returns here, so at most one warning is given for an argument, and the one about whitespace
  // comes before the one about overflow.
  if (is_c_space(*text)) {
    qz_error(warning_status, 0, "leading whitespace ignored in builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  if (overflow) qz_error(warning_status, 0, "numeric overflow detected in builtin `%s'", TOKEN_TEXT(name));
  return true;
}

// Reads optional whitespace, a sign and decimal digits. A value beyond the signed 64-bit range is
// held at its nearest end. Both end and overflow may be null.
int64_t parse_decimal(const char *text, const char **end, bool *overflow) {
  const char *p = text;
  while (is_c_space(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') {
    // Without a digit, end goes back to the start of the text, before whitespace and sign, so a
    // lone - counts as nothing read.
    if (end) *end = text;
    if (overflow) *overflow = false;
    return 0;
  }
  // The magnitude, in unsigned 64 bits, stops growing past the largest
  // one a signed result can take.
  const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  uint64_t magnitude = 0;
  bool beyond = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tested before multiplying, so that magnitude cannot wrap. For the positive limit
    // 9223372036854775807 and magnitude 922337203685477580, the digit 7 still fits, but 8 lowers
    // the quotient to 922337203685477579 and sets beyond. The remaining digits are still read, so
    // that end lands after the whole number.
    if (beyond || magnitude > (limit - digit) / 10)
      beyond = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (end) *end = p;
  if (overflow) *overflow = beyond;
  if (beyond) return negative ? INT64_MIN : INT64_MAX;
  // Negated while unsigned, because the magnitude of INT64_MIN does not fit a signed 64-bit
  // integer.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Writes the digits backwards from the end of a static buffer. The next call overwrites the
// result, so it must be used or copied first. radix must lie between 2 and 36, the number of
// digits available.
const char *ntoa(int32_t value, int radix) {
  static char buf[256];
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char *p = buf + sizeof buf;
  *--p = '\0';
  bool negative = value < 0;
  // Subtracting in unsigned arithmetic also covers the smallest value: -2147483648 gives the
  // magnitude 2147483648, which has no positive int32_t.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The body runs at least once, so that 0 gives the digit 0 and not empty text.
  do {
    *--p = digits[magnitude % static_cast<uint32_t>(radix)];
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  if (negative) *--p = '-';
  return p;
}

// obstack_sgrow copies the digits at once, before another ntoa call can reuse the buffer.
void shipout_int(obstack *obs, int32_t value) { obstack_sgrow(obs, ntoa(value, 10)); }

void append_quoted(obstack *obs, const char *text) {
  obstack_grow(obs, lquote.text, lquote.length);
  obstack_sgrow(obs, text);
  obstack_grow(obs, rquote.text, rquote.length);
}

// Appends the arguments after the macro name. sep goes only between two of them, so a, b and c
// with a space give a b c. The text stays open on obs, and callers that need a string close it
// with finish_text.
void dump_args(obstack *obs, int argc, token_value **argv, const char *sep, bool quoted) {
  size_t sep_len = strlen(sep);
  for (int i = 1; i < argc; i++) {
    if (i > 1) obstack_grow(obs, sep, sep_len);
    if (quoted) obstack_grow(obs, lquote.text, lquote.length);
    obstack_sgrow(obs, ARG(argc, argv, i));
    if (quoted) obstack_grow(obs, rquote.text, rquote.length);
  }
}

char *finish_text(obstack *obs) {
  // The terminator must be added before obstack_finish, which fixes the object. What is grown on
  // obs afterwards starts a new object and leaves the returned text alone.
  obstack_1grow(obs, '\0');
  return static_cast<char *>(obstack_finish(obs));
}
