// Builtin macros: the registry and its installation, the argument helpers
// every builtin uses, the store routines for definitions, and the body
// substitution of user macros.
#include "src/qz.h"

#include <cerrno>
#include <climits>

#include <unistd.h>

#include "lib/regex.h"
#include "lib/spawn.h"

// Implements the builtins as functions that take an obstack and an argument array whose entry 0 is
// the macro's name, and append to the obstack the text the call expands to. builtin_tab ties names
// to functions; builtin_init enters its rows as symbols, and defn, dumpdef, builtin and define
// find rows again by name or function address. Bodies of user macros are expanded here too, over
// an arg_list that lets `$@', shift and ifelse pass arguments on as references instead of copying
// them. Problems are reported as warnings, some also set retcode, and qzexit turns a recorded
// failure into the exit status.
static builtin_function qz_placeholder;
static builtin_function qz___file__;
static builtin_function qz___line__;
static builtin_function qz___program__;
static builtin_function qz_builtin;
static builtin_function qz_changecom;
static builtin_function qz_changequote;
static builtin_function qz_debugfile;
static builtin_function qz_debugmode;
static builtin_function qz_decr;
static builtin_function qz_define;
static builtin_function qz_defn;
static builtin_function qz_divert;
static builtin_function qz_divnum;
static builtin_function qz_dnl;
static builtin_function qz_dumpdef;
static builtin_function qz_errprint;
static builtin_function qz_esyscmd;
static builtin_function qz_eval;
static builtin_function qz_format;
static builtin_function qz_ifdef;
static builtin_function qz_ifelse;
static builtin_function qz_include;
static builtin_function qz_incr;
static builtin_function qz_index;
static builtin_function qz_indir;
static builtin_function qz_len;
static builtin_function qz_maketemp;
static builtin_function qz_mkstemp;
static builtin_function qz_patsubst;
static builtin_function qz_popdef;
static builtin_function qz_pushdef;
static builtin_function qz_qzexit;
static builtin_function qz_qzwrap;
static builtin_function qz_regexp;
static builtin_function qz_shift;
static builtin_function qz_sinclude;
static builtin_function qz_substr;
static builtin_function qz_syscmd;
static builtin_function qz_sysval;
static builtin_function qz_traceoff;
static builtin_function qz_traceon;
static builtin_function qz_translit;
static builtin_function qz_undefine;
static builtin_function qz_undivert;

// The rows up to the terminator are the builtins; the row after it answers
// for a builtin that a frozen file names but this build lacks.
static const builtin builtin_tab[] = {
    {"__file__", 1, 0, 0, qz___file__},
    {"__line__", 1, 0, 0, qz___line__},
    {"__program__", 1, 0, 0, qz___program__},
    {"builtin", 1, 1, 1, qz_builtin},
    {"changecom", 0, 0, 0, qz_changecom},
    {"changequote", 0, 0, 0, qz_changequote},
    {"debugfile", 1, 0, 0, qz_debugfile},
    {"debugmode", 1, 0, 0, qz_debugmode},
    {"decr", 0, 0, 1, qz_decr},
    {"define", 0, 1, 1, qz_define},
    {"defn", 0, 0, 1, qz_defn},
    {"divert", 0, 0, 0, qz_divert},
    {"divnum", 0, 0, 0, qz_divnum},
    {"dnl", 0, 0, 0, qz_dnl},
    {"dumpdef", 0, 0, 0, qz_dumpdef},
    {"errprint", 0, 0, 1, qz_errprint},
    {"esyscmd", 1, 0, 1, qz_esyscmd},
    {"eval", 0, 0, 1, qz_eval},
    {"format", 1, 0, 1, qz_format},
    {"ifdef", 0, 0, 1, qz_ifdef},
    {"ifelse", 0, 0, 1, qz_ifelse},
    {"include", 0, 0, 1, qz_include},
    {"incr", 0, 0, 1, qz_incr},
    {"index", 0, 0, 1, qz_index},
    {"indir", 1, 1, 1, qz_indir},
    {"len", 0, 0, 1, qz_len},
    {"maketemp", 0, 0, 1, qz_maketemp},
    {"mkstemp", 0, 0, 1, qz_mkstemp},
    {"patsubst", 1, 0, 1, qz_patsubst},
    {"popdef", 0, 0, 1, qz_popdef},
    {"pushdef", 0, 1, 1, qz_pushdef},
    {"qzexit", 0, 0, 0, qz_qzexit},
    {"qzwrap", 0, 0, 1, qz_qzwrap},
    {"regexp", 1, 0, 1, qz_regexp},
    {"shift", 0, 0, 1, qz_shift},
    {"sinclude", 0, 0, 1, qz_sinclude},
    {"substr", 0, 0, 1, qz_substr},
    {"syscmd", 0, 0, 1, qz_syscmd},
    {"sysval", 0, 0, 0, qz_sysval},
    {"traceoff", 0, 0, 0, qz_traceoff},
    {"traceon", 0, 0, 0, qz_traceon},
    {"translit", 0, 0, 1, qz_translit},
    {"undefine", 0, 0, 1, qz_undefine},
    {"undivert", 0, 0, 0, qz_undivert},
    {nullptr, 0, 0, 0, nullptr},
    {"placeholder", 1, 0, 0, qz_placeholder},
};

// A macro defined at startup: unix_name applies under no_zor_extensions, zor_name otherwise. A
// null name means the macro does not exist in that mode. A null expansion_text ends the table, so
// a real row needs a text even when it is empty.
struct predefined {
  const char *unix_name;
  const char *zor_name;
  const char *expansion_text;
};

// With extensions this yields __unix__ and __zor__; without them only unix, as the second row has
// no name for that mode.
static const predefined predefined_tab[] = {
    {"unix", "__unix__", ""},
    {nullptr, "__zor__", ""},
    {nullptr, nullptr, nullptr},
};

// Steps past the null-named terminator. The placeholder row must stay directly behind it, since
// find_builtin_by_name relies on the same layout.
static const builtin *placeholder_row() {
  const builtin *bp = builtin_tab;
  while (bp->name) bp++;
  return bp + 1;
}

// Never returns null: an unknown name gets the placeholder row, so callers test bp->func against
// qz_placeholder instead. The name "placeholder" itself ends there too, because the loop stops
// before that row.
const builtin *find_builtin_by_name(const char *name) {
  const builtin *bp = builtin_tab;
  for (; bp->name; bp++)
    if (strcmp(bp->name, name) == 0) return bp;
  return bp + 1;
}

// Unlike the lookup by name this can return null, for a function that has no row. The placeholder
// needs its own test because it lies behind the terminator.
const builtin *find_builtin_by_addr(builtin_function *func) {
  for (const builtin *bp = builtin_tab; bp->name; bp++)
    if (bp->func == func) return bp;
  return func == qz_placeholder ? placeholder_row() : nullptr;
}

// Points the symbol that lookup_symbol gives for this mode at the builtin. The old text is
// released before the value is overwritten, as its pointer would be lost afterwards; the two flags
// are copied so that calls need not go back to the table.
void define_builtin(const char *name, const builtin *bp, lookup_mode mode) {
  symbol *sym = lookup_symbol(name, mode);
  release_text(sym);
  sym->value.kind = VALUE_BUILTIN;
  sym->value.u.func = bp->func;
  sym->accepts_builtin_refs = bp->accepts_builtin_refs;
  sym->needs_parens = bp->needs_parens;
}

// Text is copied before the old value is released, so it may even be the text being replaced. Null
// stands for an empty body and skips the sequence check. Both flags are cleared because the symbol
// may have named a builtin until now.
void define_user_macro(const char *name, const char *text, lookup_mode mode) {
  char *copy = xstrdup(text ? text : "");
  symbol *sym = lookup_symbol(name, mode);
  release_text(sym);
  sym->value.kind = VALUE_TEXT;
  sym->value.u.text = copy;
  sym->accepts_builtin_refs = 0;
  sym->needs_parens = 0;
  if (text) check_macro_sequence(sym->name, copy);
}

// Installs the rows up to the terminator, so the placeholder gets no name of its own. Under
// no_zor_extensions the extension rows are left out; with prefix_all_builtins, define is entered
// as qz_define and the plain name stays free.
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
  // The end is recognised by expansion_text, not by a name, since a valid row may lack one. These
  // names do not take the qz_ prefix.
  for (const predefined *pp = predefined_tab; pp->expansion_text; pp++) {
    const char *name = no_zor_extensions ? pp->unix_name : pp->zor_name;
    if (name) define_user_macro(name, pp->expansion_text, LOOKUP_INSERT);
  }
}

// ------------------------------------------------------- macro sequences

const char DEFAULT_MACRO_SEQUENCE[] = "\\$\\({[^}]*}\\|[0-9][0-9]+\\)";

// Guards the two variables below: they may be used only while this is true, which
// check_macro_sequence and free_macro_sequence test first.
static bool macro_sequence_inuse;
static regex_pattern macro_sequence_re;
static regex_registers macro_sequence_regs;

// Null selects the default pattern and an empty pattern turns the check off. The flag is raised
// last, once both the pattern and the registers are ready for check_macro_sequence.
void set_macro_sequence(const char *pattern) {
  if (!pattern) pattern = DEFAULT_MACRO_SEQUENCE;
  if (!*pattern) {
    macro_sequence_inuse = false;
    return;
  }
  const char *msg = regex_compile(&macro_sequence_re, pattern, strlen(pattern));
  if (msg)
    qz_error(EXIT_FAILURE, 0, "--warn-macro-sequence: bad regular expression `%s': %s", pattern, msg);
  regex_registers_init(&macro_sequence_regs);
  macro_sequence_inuse = true;
}

void free_macro_sequence() {
  if (!macro_sequence_inuse) return;
  regex_free(&macro_sequence_re);
  regex_registers_free(&macro_sequence_regs);
  macro_sequence_inuse = false;
}

// Warns about text in a definition that looks like a parameter reference
// this dialect does not have, such as ${1} or $10.
void check_macro_sequence(const char *name, const char *text) {
  if (!macro_sequence_inuse) return;
  size_t length = strlen(text);
  size_t start = 0;
  long pos;
  // One definition can draw several warnings: each search resumes where the last match ended. The
  // bound is inclusive, so that a pattern able to match nothing is also tried at the very end of
  // the text.
  while (start <= length &&
         (pos = regex_search(&macro_sequence_re, text, length, start, length - start,
                             &macro_sequence_regs)) >= 0) {
    long from = macro_sequence_regs.start[0], to = macro_sequence_regs.end[0];
    // An empty match has nothing to report. Moving on by one byte is what keeps the loop from
    // finding the same match for ever.
    if (from == to) {
      start = static_cast<size_t>(pos) + 1;
      continue;
    }
    qz_error(warning_status, 0, "Warning: definition of `%s' contains sequence `%.*s'", name,
             static_cast<int>(to - from), text + from);
    start = static_cast<size_t>(to);
  }
  if (start <= length && pos == -2) {
    // The engine gave up (out of memory): the check was not done.
    qz_error(warning_status, 0, "error checking --warn-macro-sequence for macro `%s'", name);
    // The macro stays defined; only the outcome of the run changes, as qzexit replaces a zero
    // status by retcode.
    retcode = EXIT_FAILURE;
  }
}

// ------------------------------------------------------------ --safer

// Whether the builtin called as name may run: under --safer, the builtins
// that run commands or create files report the refusal and do nothing.
static bool safer_allows(const token_value *name) {
  if (!safer_mode) return true;
  qz_error(warning_status, 0, "`%s' is disabled by --safer", name->u.text);
  retcode = EXIT_FAILURE;
  return false;
}

// Whether a builtin may open the file name: under --safer only a relative
// name without a ".." component, which resolves below the current
// directory or an include directory. Reports a refusal.
static bool safer_file_name(const char *name) {
  if (!safer_mode) return true;
  // Absolute names are refused at once; the loop then looks at one component at a time. For
  // "a/../b" it passes "a", refuses ".." and stops before "b".
  bool refused = *name == '/';
  for (const char *p = name; !refused && *p;) {
    const char *end = strchr(p, '/');
    if (!end) end = p + strlen(p);
    // The length test keeps names that merely contain dots, such as "..x" or "a..b", acceptable.
    refused = end - p == 2 && p[0] == '.' && p[1] == '.';
    p = *end ? end + 1 : end;
  }
  if (!refused) return true;
  qz_error(warning_status, 0, "cannot open `%s': refused by --safer", name);
  retcode = EXIT_FAILURE;
  return false;
}

// ------------------------------------------------------ argument helpers

bool bad_argc(const token_value *name, int argc, int min, int max) {
  // Both limits count entry 0, the name, so 2 and 3 mean one or two real arguments. A limit of
  // zero or less is not checked. Too few returns true even when the warning is suppressed, and the
  // caller must then give up.
  if (min > 0 && argc < min) {
    if (!suppress_warnings)
      qz_error(warning_status, 0, "Warning: too few arguments to builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  // Excess arguments are no error: the result is false and the builtin runs on the ones it knows.
  if (max > 0 && argc > max && !suppress_warnings)
    qz_error(warning_status, 0, "Warning: excess arguments to builtin `%s' ignored",
             TOKEN_TEXT(name));
  return false;
}

// Returns false only for text that is not wholly a number. Empty text counts as 0 and leading
// blanks are accepted, both with a warning. On false *result may still hold the value of the
// leading digits, so callers must not use it.
bool numeric_arg(const token_value *name, const char *text, int32_t *result) {
  if (!*text) {
    *result = 0;
    qz_error(warning_status, 0, "empty string treated as 0 in builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  const char *end;
  bool overflow;
  // The 64-bit value is then cut to its low 32 bits, without a warning unless it overflowed 64
  // bits: 4294967297 becomes 1.
  int64_t value = parse_decimal(text, &end, &overflow);
  *result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  // Two failures meet here: something follows the digits, as in "12a", or there were no digits and
  // end came back as text.
  if (*end || end == text) {
    qz_error(warning_status, 0, "non-numeric argument to builtin `%s'", TOKEN_TEXT(name));
    return false;
  }
  if (is_c_space(*text)) {
    qz_error(warning_status, 0, "leading whitespace ignored in builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  if (overflow)
    qz_error(warning_status, 0, "numeric overflow detected in builtin `%s'", TOKEN_TEXT(name));
  return true;
}

// Reads optional blanks, a sign and decimal digits. Without digits it returns 0 with *end at text,
// not behind the blanks or sign, which is how callers recognise it. A value out of range is
// clamped, yet all digits are consumed, so *end still tells what follows the number. Either
// pointer may be null.
int64_t parse_decimal(const char *text, const char **end, bool *overflow) {
  const char *p = text;
  while (is_c_space(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') {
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
    // Testing before multiplying avoids wrapping. With limit 9223372036854775807 and magnitude
    // 922337203685477580, digit 7 gives (limit - 7) / 10 = 922337203685477580 and fits, while
    // digit 8 gives one less and sets beyond.
    if (beyond || magnitude > (limit - digit) / 10)
      beyond = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (end) *end = p;
  if (overflow) *overflow = beyond;
  if (beyond) return negative ? INT64_MIN : INT64_MAX;
  // Negating while unsigned lets a magnitude of 2^63 become INT64_MIN, which has no positive
  // counterpart to negate as a signed value.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Writes digits backwards from the end of a static buffer, so the result lasts only until the next
// call. The radix must be 2 to 36: with 1 the division would never reach zero, which is why
// qz_eval writes that radix itself. The longest result, 32 binary digits with sign and NUL, fits
// easily.
const char *ntoa(int32_t value, int radix) {
  static char buf[256];
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char *p = buf + sizeof buf;
  *--p = '\0';
  bool negative = value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The test comes after the first digit so that 0 gives "0" and not an empty string.
  do {
    *--p = digits[magnitude % static_cast<uint32_t>(radix)];
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  if (negative) *--p = '-';
  return p;
}

void shipout_int(obstack *obs, int32_t value) { obstack_sgrow(obs, ntoa(value, 10)); }

// Appends text enclosed in the current quotes, so that the rescan reads it
// back unexpanded.
static void append_quoted(obstack *obs, const char *text) {
  obstack_grow(obs, lquote.text, lquote.length);
  obstack_sgrow(obs, text);
  obstack_grow(obs, rquote.text, rquote.length);
}

// Starts at entry 1, taking entry 0 for the name. To write a later stretch, a caller passes a
// pointer to the entry before it, as quoted_args does. With argc 1 nothing is appended.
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

// The expansion may make references, and the first of them moves the arguments into
// list.own_block. The list's hold on that block ends here; references still in use have their own.
void expand_user_macro(obstack *obs, symbol *sym, int argc, token_value **argv) {
  arg_list list = plain_arg_list(argc, argv);
  expand_user_macro_list(obs, sym, &list);
  if (list.own_block) block_release(list.own_block);
}

// Arguments from..argc-1 enclosed in the current quotes, separated by
// commas: a reference where the arguments are many or already shared,
// text otherwise.
static void quoted_args(obstack *obs, arg_list *args, int from) {
  // Up to seven unshared arguments are simply written out. Shared ones must not take this path,
  // because own then lacks the arguments that lie in blocks.
  if (!args->shared && args->argc - from < 8) {
    // Shifted so that dump_args, which skips entry 0, begins with own[from]. For from = 2 and argc
    // = 4 it gets argc 3 and own + 1, and writes entries 2 and 3.
    dump_args(obs, args->argc - from + 1, args->own + from - 1, ",", true);
    return;
  }
  // Null means no arguments remain or the references are nested too deeply. The loop below covers
  // both: it writes nothing in the first case and the same quoted list in the second.
  if (arg_ref *ref = make_arg_ref(args, from)) {
    expansion_append_ref(obs, ref);
    return;
  }
  for (int i = from; i < args->argc; i++) {
    if (i > from) obstack_1grow(obs, ',');
    obstack_grow(obs, lquote.text, lquote.length);
    expansion_grow_value(obs, list_arg(args, i));
    obstack_grow(obs, rquote.text, rquote.length);
  }
}

void expand_user_macro_list(obstack *obs, symbol *sym, arg_list *args) {
  int argc = args->argc;
  const char *text = sym->value.u.text;
  // Copies the body up to the next `$' and continues just behind it; null means the rest has been
  // copied. A `$' that starts no parameter is put back by the last branch, which leaves the byte
  // after it for the next round, so a final `$' stays too.
  while ((text = obstack_grow_until(obs, text, '$'))) {
    char c = *text;
    if (is_digit(c)) {
      int64_t n;
      // Without extensions a parameter is one digit, so $12 is argument 1 followed by the text
      // "2"; with them it is argument 12.
      if (no_zor_extensions) {
        n = c - '0';
        text++;
      } else {
        // A number too large for 32 bits is beyond the last argument.
        n = 0;
        for (; is_digit(*text); text++)
          if (n <= INT32_MAX) n = n * 10 + (*text - '0');
      }
      // A parameter beyond the last argument expands to nothing. For an unshared list, own holds
      // every argument and can be indexed directly; otherwise list_arg has to find the record.
      if (n >= argc)
        ;
      else if (!args->shared)
        obstack_sgrow(obs, ARG(argc, args->own, static_cast<int>(n)));
      else
        expansion_grow_value(obs, list_arg(args, static_cast<int>(n)));
    } else if (c == '#') {
      shipout_int(obs, argc - 1);
      text++;
    } else if (c == '@') {
      quoted_args(obs, args, 1);
      text++;
    } else if (c == '*') {
      // Unquoted, the arguments are rescanned: always their text.
      for (int i = 1; i < argc; i++) {
        if (i > 1) obstack_1grow(obs, ',');
        grow_value(obs, list_arg(args, i));
      }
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


// Finishes the text grown on obs as an object of its own, so that it never
// becomes expansion text (the expansion arena releases it with the call).
static char *finish_text(obstack *obs) {
  // Takes in everything already begun on obs, so a caller must not have result text pending there.
  obstack_1grow(obs, '\0');
  return static_cast<char *>(obstack_finish(obs));
}

// ------------------------------------------------- definition builtins

static void define_macro(int argc, token_value **argv, lookup_mode mode) {
  // Common part of define and pushdef, which differ only in the lookup mode. The name must be
  // text, since a builtin reference can also arrive as argument 1.
  if (bad_argc(argv[0], argc, 2, 3)) return;
  if (argv[1]->kind != VALUE_TEXT) {
    qz_error(warning_status, 0, "Warning: %s: invalid macro name ignored", ARG(argc, argv, 0));
    return;
  }
  const char *name = argv[1]->u.text;
  if (argc == 2) {
    define_user_macro(name, "", mode);
    return;
  }
  // Only plain text and builtin references may arrive here; any other kind ends in abort, so
  // composite values have to be written out before the call.
  switch (argv[2]->kind) {
    case VALUE_TEXT:
      define_user_macro(name, argv[2]->u.text, mode);
      break;
    case VALUE_BUILTIN:
      if (const builtin *bp = find_builtin_by_addr(argv[2]->u.func)) define_builtin(name, bp, mode);
      break;
    default:
      qz_error(warning_status, 0, "INTERNAL ERROR: bad token data type in define_macro ()");
      abort();
  }
}

static void qz_define(obstack *, int argc, token_value **argv) { define_macro(argc, argv, LOOKUP_INSERT); }
static void qz_pushdef(obstack *, int argc, token_value **argv) { define_macro(argc, argv, LOOKUP_PUSH); }

static void qz_undefine(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  for (int i = 1; i < argc; i++) lookup_symbol(ARG(argc, argv, i), LOOKUP_DELETE);
}

static void qz_popdef(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  for (int i = 1; i < argc; i++) lookup_symbol(ARG(argc, argv, i), LOOKUP_POP);
}

static void qz_ifdef(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) return;
  symbol *sym = lookup_symbol(ARG(argc, argv, 1), LOOKUP_FIND);
  // An entry without a value counts as undefined. Such entries exist because traceon can mark a
  // name before it has a definition.
  if (sym && sym->value.kind != VALUE_VOID)
    obstack_sgrow(obs, ARG(argc, argv, 2));
  else if (argc >= 4)
    obstack_sgrow(obs, ARG(argc, argv, 3));
}

// ifelse over arguments with references: the compared texts are written
// out, the chosen one keeps its references.
static void qz_ifelse_list(obstack *obs, arg_list *args) {
  int argc = args->argc;
  token_value *name = list_arg(args, 0);
  // A single argument is accepted in silence and expands to nothing, unlike none or two, which are
  // reported below.
  if (argc == 2) return;
  if (bad_argc(name, argc, 4, -1)) return;
  int n = argc - 1;
  // Passing argc - 1 as the maximum forces the warning about excess arguments. With five
  // arguments, two remain after the first triple: argument 4 is the default and 5 is unused.
  if (n % 3 == 2) bad_argc(name, argc, 0, argc - 1);  // the unused last argument
  obstack scratch;
  obstack_init(&scratch);
  // Each text written out becomes a finished object on scratch, so both sides of a comparison stay
  // valid together and neither gets into the expansion. A builtin reference compares as empty
  // text.
  auto text_of = [&](int i) -> const char * {
    if (i >= argc) return "";
    token_value *v = list_arg(args, i);
    if (v->kind == VALUE_TEXT) return v->u.text;
    if (v->kind != VALUE_COMPOSITE) return "";
    grow_value(&scratch, v);
    obstack_1grow(&scratch, '\0');
    return static_cast<char *>(obstack_finish(&scratch));
  };
  int result = 0;
  // i is the first argument of the current triple and r the number left from there on. With seven
  // arguments, round one compares 1 and 2 with r = 7, round two compares 4 and 5 with r = 4, and
  // argument 7 is the default.
  for (int i = 1, r = n;; i += 3, r -= 3) {
    if (strcmp(text_of(i), text_of(i + 1)) == 0) {
      result = i + 2;
      break;
    }
    if (r == 3) break;
    if (r == 4 || r == 5) {
      result = i + 3;
      break;
    }
  }
  obstack_free(&scratch, nullptr);
  if (result && result < argc) expansion_grow_value(obs, list_arg(args, result));
}

static void qz_ifelse(obstack *obs, int argc, token_value **argv) {
  arg_list list = plain_arg_list(argc, argv);
  qz_ifelse_list(obs, &list);
  if (list.own_block) block_release(list.own_block);
}

// Leaves out definitions hidden by a pushdef and entries that hold only a trace mark. The symbol
// pointers gather on the obstack as one growing array.
static void dump_symbol(symbol *sym, void *collection) {
  if (!sym->shadowed && sym->value.kind != VALUE_VOID)
    obstack_ptr_grow(static_cast<obstack *>(collection), sym);
}

static int dumpdef_cmp(const void *a, const void *b) {
  return strcmp((*static_cast<symbol *const *>(a))->name, (*static_cast<symbol *const *>(b))->name);
}

static void qz_dumpdef(obstack *obs, int argc, token_value **argv) {
  if (argc == 1) {
    hack_all_symbols(dump_symbol, obs);
  } else {
    for (int i = 1; i < argc; i++) {
      symbol *sym = lookup_symbol(ARG(argc, argv, i), LOOKUP_FIND);
      if (!sym || sym->value.kind == VALUE_VOID)
        qz_error(warning_status, 0, "undefined macro `%s'", ARG(argc, argv, i));
      else
        obstack_ptr_grow(obs, sym);
    }
  }
  // The whole growing object is read as an array of pointers, so obs must hold nothing else when
  // dumpdef starts. Finishing it also keeps the pointers out of the expansion.
  size_t count = obstack_object_size(obs) / sizeof(symbol *);
  auto **list = static_cast<symbol **>(obstack_finish(obs));
  qsort(list, count, sizeof(symbol *), dumpdef_cmp);
  // Without a debug stream nothing is printed, though undefined names have been reported above.
  for (size_t i = 0; i < count && debug; i++) {
    symbol *sym = list[i];
    xfprintf(debug, "%s:\t", sym->name);
    switch (sym->value.kind) {
      case VALUE_TEXT:
        if (debug_level & DEBUG_TRACE_QUOTE)
          xfprintf(debug, "%s%s%s\n", lquote.text, sym->value.u.text, rquote.text);
        else
          xfprintf(debug, "%s\n", sym->value.u.text);
        break;
      case VALUE_BUILTIN: {
        const builtin *bp = find_builtin_by_addr(sym->value.u.func);
        if (!bp) {
          qz_error(warning_status, 0, "INTERNAL ERROR: builtin not found in builtin table");
          abort();
        }
        xfprintf(debug, "<%s>\n", bp->name);
        break;
      }
      default:
        qz_error(warning_status, 0, "INTERNAL ERROR: bad token data type in qz_dumpdef ()");
        abort();
    }
  }
}

// Texts come back quoted and run together; undefined names add nothing. A builtin has no text
// form, so it goes to the input through push_macro, and only when it is the sole argument.
static void qz_defn(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  for (int i = 1; i < argc; i++) {
    const char *name = ARG(argc, argv, i);
    symbol *sym = lookup_symbol(name, LOOKUP_FIND);
    if (!sym) continue;
    switch (sym->value.kind) {
      case VALUE_VOID:
        break;
      case VALUE_TEXT:
        append_quoted(obs, sym->value.u.text);
        break;
      case VALUE_BUILTIN:
        if (sym->value.u.func == qz_placeholder)
          qz_error(warning_status, 0, "builtin `%s' requested by frozen file is not supported", name);
        else if (argc != 2)
          qz_error(warning_status, 0, "Warning: cannot concatenate builtin `%s'", name);
        else
          push_macro(sym->value.u.func);
        break;
      default:
        qz_error(warning_status, 0, "INTERNAL ERROR: bad symbol type in qz_defn ()");
        abort();
    }
  }
}

// Builtin references among arguments 2 onward become empty text for a
// callee that does not take them.
static void drop_builtin_refs(int argc, token_value **argv) {
  // Entry 0 is builtin or indir and entry 1 the callee's name, already checked to be text. The
  // records are changed in place, before the callee sees them.
  for (int i = 2; i < argc; i++)
    if (argv[i]->kind == VALUE_BUILTIN) {
      argv[i]->kind = VALUE_TEXT;
      argv[i]->u.text = const_cast<char *>("");
    }
}

static void qz_builtin(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  if (argv[1]->kind != VALUE_TEXT) {
    qz_error(warning_status, 0, "Warning: %s: invalid macro name ignored", ARG(argc, argv, 0));
    return;
  }
  const char *name = argv[1]->u.text;
  const builtin *bp = find_builtin_by_name(name);
  if (bp->func == qz_placeholder) {
    qz_error(warning_status, 0, "undefined builtin `%s'", name);
    return;
  }
  if (!bp->accepts_builtin_refs) drop_builtin_refs(argc, argv);
  // The callee sees its own name as entry 0: builtin(`len', `abc') arrives with argc 3 and calls
  // qz_len with argc 2. Going through the table, it works even where the name has been redefined
  // or undefined.
  bp->func(obs, argc - 1, argv + 1);
}

static void qz_indir(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  if (argv[1]->kind != VALUE_TEXT) {
    qz_error(warning_status, 0, "Warning: %s: invalid macro name ignored", ARG(argc, argv, 0));
    return;
  }
  const char *name = argv[1]->u.text;
  symbol *sym = lookup_symbol(name, LOOKUP_FIND);
  if (!sym || sym->value.kind == VALUE_VOID) {
    qz_error(warning_status, 0, "undefined macro `%s'", name);
    return;
  }
  if (!sym->accepts_builtin_refs) drop_builtin_refs(argc, argv);
  // Goes through the symbol, not the table, so user macros can be called too, even with names the
  // scanner would not read as a macro.
  call_macro(sym, argc - 1, argv + 1, obs);
}

// ------------------------------------------- flow, input and output

static void qz_divert(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 2)) return;
  int32_t n = 0;
  if (argc >= 2 && !numeric_arg(argv[0], ARG(argc, argv, 1), &n)) return;
  make_diversion(n);
}

static void qz_divnum(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  shipout_int(obs, current_diversion);
}

static void qz_undivert(obstack *, int argc, token_value **argv) {
  if (argc == 1) {
    undivert_all();
    return;
  }
  for (int i = 1; i < argc; i++) {
    const char *text = ARG(argc, argv, i);
    const char *end;
    int64_t value = parse_decimal(text, &end, nullptr);
    // Only text that is a number from its first byte selects a diversion; " 5" or "5a" is a file
    // name when extensions are on. Empty text passes this test as well and means diversion 0.
    if (!*end && !is_c_space(*text)) {
      insert_diversion(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
    } else if (no_zor_extensions) {
      qz_error(warning_status, 0, "non-numeric argument to builtin `%s'", ARG(argc, argv, 0));
    } else {
      if (!safer_file_name(text)) continue;
      FILE *fp = qz_path_search(text, nullptr);
      if (!fp) {
        qz_error(warning_status, errno, "cannot undivert `%s'", text);
        continue;
      }
      insert_file(fp);
      if (close_stream(fp) != 0) qz_error(warning_status, errno, "error undiverting `%s'", text);
    }
  }
}

static void qz_dnl(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  skip_line();
}

static void qz_shift_list(obstack *obs, arg_list *args) {
  if (bad_argc(list_arg(args, 0), args->argc, 2, -1)) return;
  quoted_args(obs, args, 2);
}

static void qz_shift(obstack *obs, int argc, token_value **argv) {
  arg_list list = plain_arg_list(argc, argv);
  qz_shift_list(obs, &list);
  if (list.own_block) block_release(list.own_block);
}

// The builtins that can take arguments still held as references. For the rest the result is null
// and the caller has to supply plain records.
arg_list_function *list_variant(builtin_function *func) {
  if (func == qz_shift) return qz_shift_list;
  if (func == qz_ifelse) return qz_ifelse_list;
  return nullptr;
}

// Keeps a missing argument (null) apart from one given as empty text, which set_quotes and
// set_comment receive as different values.
static const char *optional_arg(int argc, token_value **argv, int i) {
  return i < argc ? ARG(argc, argv, i) : nullptr;
}

static void qz_changequote(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 3)) return;
  set_quotes(optional_arg(argc, argv, 1), optional_arg(argc, argv, 2));
}

static void qz_changecom(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 3)) return;
  set_comment(optional_arg(argc, argv, 1), optional_arg(argc, argv, 2));
}

// A silent include reports nothing and leaves retcode alone when the file is not found. A refusal
// by --safer comes earlier and is reported for both forms.
static void include(int argc, token_value **argv, bool silent) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  const char *name = ARG(argc, argv, 1);
  if (!safer_file_name(name)) return;
  char *found;
  FILE *fp = qz_path_search(name, &found);
  if (!fp) {
    if (!silent) {
      qz_error(warning_status, errno, "cannot open `%s'", name);
      retcode = EXIT_FAILURE;
    }
    return;
  }
  push_file(fp, found, true);
  free(found);
}

static void qz_include(obstack *, int argc, token_value **argv) { include(argc, argv, false); }
static void qz_sinclude(obstack *, int argc, token_value **argv) { include(argc, argv, true); }

static void qz_errprint(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  dump_args(obs, argc, argv, " ", false);
  const char *text = finish_text(obs);
  // Flushed before writing to stderr, so that the message appears after the output that preceded
  // it.
  debug_flush_files();
  fputs(text, stderr);
  if (show_backtrace && calls_active()) {
    // The frame lines start on a line of their own.
    size_t length = strlen(text);
    if (length && text[length - 1] != '\n') putc('\n', stderr);
    write_backtrace();
  }
  fflush(stderr);
}

static void qz___file__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  append_quoted(obs, current_file);
}

static void qz___line__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  shipout_int(obs, current_line);
}

static void qz___program__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  append_quoted(obs, program_name);
}

static void qz_qzexit(obstack *, int argc, token_value **argv) {
  bad_argc(argv[0], argc, 0, 2);
  int32_t code = 0;
  // A status that is not a number must not look like success.
  if (argc >= 2 && !numeric_arg(argv[0], ARG(argc, argv, 1), &code)) code = EXIT_FAILURE;
  if (code < 0 || code > 255) {
    qz_error(warning_status, 0, "exit status out of range: `%d'", code);
    code = EXIT_FAILURE;
  }
  debug_set_output(nullptr);
  debug_flush_files();
  // An explicit or default status of 0 does not hide an earlier failure; a nonzero one given by
  // the caller wins.
  if (code == 0 && retcode != 0) code = retcode;
  if (code != 0) exit_failure = code;
  exit(code);
}

static void qz_qzwrap(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  if (no_zor_extensions)
    obstack_sgrow(obs, ARG(argc, argv, 1));
  else
    dump_args(obs, argc, argv, " ", false);
  // The text is finished as its own object first, so the call itself expands to nothing.
  push_wrapup(finish_text(obs));
}

// ---------------------------------------------------- string builtins

static void qz_len(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  shipout_int(obs, static_cast<int32_t>(strlen(ARG(argc, argv, 1))));
}

static void qz_index(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 3)) {
    // With only the text given, the call warns and still answers 0, so an expression built around
    // it stays numeric.
    if (argc == 2) shipout_int(obs, 0);
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *found = strstr(text, ARG(argc, argv, 2));
  shipout_int(obs, found ? static_cast<int32_t>(found - text) : -1);
}

static void qz_substr(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) obstack_sgrow(obs, ARG(argc, argv, 1));
    return;
  }
  const char *text = ARG(argc, argv, 1);
  int32_t length = static_cast<int32_t>(strlen(text));
  int32_t start, count = length;
  if (!numeric_arg(argv[0], ARG(argc, argv, 2), &start)) return;
  if (argc >= 4 && !numeric_arg(argv[0], ARG(argc, argv, 3), &count)) return;
  // A start at or past the end gives empty text. After this test length - start is at least 1, and
  // the next line trims the count: for "hello", start 1 and count 9 it becomes 4.
  if (start < 0 || count <= 0 || start >= length) return;
  if (count > length - start) count = length - start;  // no overflow: both sides fit
  obstack_grow(obs, text + start, static_cast<size_t>(count));
}

// Expands a-z style ranges of a translit set into a finished object on obs.
static const char *expand_ranges(const char *set, obstack *obs) {
  int prev = -1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(set); *p; p++) {
    // The byte before `-' has already been written, so a range adds only what follows it: "a-d"
    // writes a, then b, c, d, and "d-a" runs downwards. A leading `-' has no such byte and stands
    // for itself.
    if (*p == '-' && prev >= 0) {
      int q = p[1];
      // A trailing `-' is literal. Leaving here also keeps p from stepping over the NUL.
      if (!q) {
        obstack_1grow(obs, '-');
        break;
      }
      if (q >= prev)
        for (int c = prev + 1; c <= q; c++) obstack_1grow(obs, static_cast<char>(c));
      else
        for (int c = prev - 1; c >= q; c--) obstack_1grow(obs, static_cast<char>(c));
      // The end of a range can begin the next, so "a-c-e" gives abcde.
      prev = q;
      p++;
    } else {
      obstack_1grow(obs, static_cast<char>(*p));
      prev = *p;
    }
  }
  return finish_text(obs);
}

static void qz_translit(obstack *obs, int argc, token_value **argv) {
  const char *text = ARG(argc, argv, 1);
  if (bad_argc(argv[0], argc, 3, 4) || !*text || !*ARG(argc, argv, 2)) {
    if (argc >= 2) obstack_sgrow(obs, text);
    return;
  }
  const char *from = ARG(argc, argv, 2);
  const char *to = ARG(argc, argv, 3);
  // Each expanded set is finished before the result starts to grow on the same obstack, so neither
  // becomes part of the output.
  if (strchr(to, '-')) to = expand_ranges(to, obs);
  if (strchr(from, '-')) from = expand_ranges(from, obs);

  // map[c] is the replacement of byte c, -1 to delete it, c to keep it.
  int map[256];
  bool seen[256] = {};
  for (int c = 0; c < 256; c++) map[c] = c;
  size_t to_len = strlen(to);
  for (size_t k = 0; from[k]; k++) {
    unsigned char c = static_cast<unsigned char>(from[k]);
    // The first mention of a byte decides: from "aa" to "xy" maps a to x.
    if (seen[c]) continue;
    seen[c] = true;
    // Bytes without a partner are deleted: from "abc" to "x" turns a into x and drops b and c.
    map[c] = k < to_len ? static_cast<unsigned char>(to[k]) : -1;
  }
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (map[*p] >= 0) obstack_1grow(obs, static_cast<char>(map[*p]));
}

static bool substitute_warned;

// Appends the replacement with \& \0 \1..\9 resolved against the match.
static void substitute(obstack *obs, const regex_pattern *re, const char *subject,
                       const char *replacement, const regex_registers *regs) {
  while ((replacement = obstack_grow_until(obs, replacement, '\\'))) {
    char c = *replacement;
    switch (c) {
      case '0':
        if (!substitute_warned) {
          qz_error(warning_status, 0, "Warning: \\0 will disappear, use \\& instead in replacements");
          substitute_warned = true;
        }
        [[fallthrough]];
      case '&':
        obstack_grow(obs, subject + regs->start[0], static_cast<size_t>(regs->end[0] - regs->start[0]));
        replacement++;
        break;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        unsigned n = static_cast<unsigned>(c - '0');
        // A group the pattern does not have draws a warning; one that exists but took no part in
        // the match has a negative start and adds nothing.
        if (re->re_nsub < n)
          qz_error(warning_status, 0, "Warning: sub-expression %u not present", n);
        else if (regs->start[n] >= 0)
          obstack_grow(obs, subject + regs->start[n], static_cast<size_t>(regs->end[n] - regs->start[n]));
        replacement++;
        break;
      }
      case '\0':
        qz_error(warning_status, 0, "Warning: trailing \\ ignored in replacement");
        return;
      default:
        // Any other escaped byte stands for itself, so two backslashes give one.
        obstack_1grow(obs, c);
        replacement++;
    }
  }
}

// A compiled pattern of regexp or patsubst, with its registers.
struct pattern_buffers {
  regex_pattern re;
  regex_registers regs;
};

// Compiles the pattern; warns with the builtin's message and returns false
// when it does not compile.
static bool compile_pattern(pattern_buffers *p, const char *pattern, const char *message) {
  // After a failure the pattern is already freed, so the caller just returns; free_pattern is for
  // patterns that compiled. The message must take two strings, the pattern and the reason.
  regex_registers_init(&p->regs);
  if (const char *msg = regex_compile(&p->re, pattern, strlen(pattern))) {
    qz_error(warning_status, 0, message, pattern, msg);
    regex_free(&p->re);
    return false;
  }
  return true;
}

static void free_pattern(pattern_buffers *p) {
  regex_free(&p->re);
  regex_registers_free(&p->regs);
}

static void qz_regexp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) shipout_int(obs, 0);
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *pattern = ARG(argc, argv, 2);
  bool replace = argc >= 4;
  pattern_buffers p;
  if (!compile_pattern(&p, pattern, "bad regular expression: `%s': %s")) return;
  size_t length = strlen(text);
  // Registers are asked for only when a replacement needs them. Without one the position is the
  // result, -1 for no match; with one, no match expands to nothing.
  long pos = regex_search(&p.re, text, length, 0, length, replace ? &p.regs : nullptr);
  if (pos == -2) {
    // The engine gave up (out of memory): the result is lost, the run fails.
    qz_error(warning_status, 0, "error matching regular expression `%s'", pattern);
    retcode = EXIT_FAILURE;
  } else if (!replace)
    shipout_int(obs, static_cast<int32_t>(pos));
  else if (pos >= 0)
    substitute(obs, &p.re, text, ARG(argc, argv, 3), &p.regs);
  free_pattern(&p);
}

static void qz_patsubst(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) {
    if (argc == 2) obstack_sgrow(obs, ARG(argc, argv, 1));
    return;
  }
  const char *text = ARG(argc, argv, 1);
  const char *pattern = ARG(argc, argv, 2);
  const char *replacement = ARG(argc, argv, 3);
  pattern_buffers p;
  if (!compile_pattern(&p, pattern, "bad regular expression `%s': %s")) return;
  size_t length = strlen(text), offset = 0;
  // Each round copies the text before the match, then the replacement. The end position is
  // included so that an empty match there counts: replacing x* by - in "abc" gives "-a-b-c-".
  while (offset <= length) {
    long pos = regex_search(&p.re, text, length, offset, length - offset, &p.regs);
    if (pos == -2) {
      qz_error(warning_status, 0, "error matching regular expression `%s'", pattern);
      retcode = EXIT_FAILURE;
      break;
    }
    if (pos < 0) {
      obstack_grow(obs, text + offset, length - offset);
      break;
    }
    obstack_grow(obs, text + offset, static_cast<size_t>(pos) - offset);
    substitute(obs, &p.re, text, replacement, &p.regs);
    offset = static_cast<size_t>(p.regs.end[0]);
    // After an empty match one byte is copied and skipped, or the same match would be found again.
    // At the end there is no byte to copy, and the step past length ends the loop.
    if (p.regs.start[0] == p.regs.end[0]) {
      if (offset < length) obstack_1grow(obs, text[offset]);
      offset++;
    }
  }
  free_pattern(&p);
}

// ---------------------------------------------- arithmetic and format

static void qz_eval(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 4)) return;
  int32_t radix = 10, width = 1, value;
  // An empty radix argument keeps 10 without a warning, which makes it possible to give only a
  // width.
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
  // Radix 1 writes the magnitude as that many ones: -3 gives "-111", and 2 with width 5 gives
  // "00011". Zero has no ones, so the default width of 1 is what makes it "0".
  if (radix == 1) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      obstack_1grow(obs, '-');
      magnitude = 0u - magnitude;
    }
    for (int64_t i = magnitude; i < width; i++) obstack_1grow(obs, '0');
    for (uint32_t i = 0; i < magnitude; i++) obstack_1grow(obs, '1');
    return;
  }
  const char *digits = ntoa(value, radix);
  // The sign is written before the padding and does not count towards the width: -5 with width 4
  // gives "-0005".
  if (*digits == '-') {
    obstack_1grow(obs, '-');
    digits++;
  }
  for (int64_t i = static_cast<int64_t>(strlen(digits)); i < width; i++) obstack_1grow(obs, '0');
  obstack_sgrow(obs, digits);
}

// Adding as unsigned makes the result wrap instead of overflowing: incr of 2147483647 is
// -2147483648. For decr, delta is ~0u, which acts as -1.
static void increment(obstack *obs, int argc, token_value **argv, uint32_t delta) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  int32_t value;
  if (!numeric_arg(argv[0], ARG(argc, argv, 1), &value)) return;
  shipout_int(obs, static_cast<int32_t>(static_cast<uint32_t>(value) + delta));
}

static void qz_incr(obstack *obs, int argc, token_value **argv) { increment(obs, argc, argv, 1u); }
static void qz_decr(obstack *obs, int argc, token_value **argv) { increment(obs, argc, argv, ~0u); }

static void qz_format(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  expand_format(obs, argc - 1, argv + 1);
}

// ------------------------------------------------- debugging builtins

// Marks sym traced when data is given; otherwise clears the mark and
// removes an untraced placeholder that is the name's current entry (one
// buried under a pushdef stays, inert, so that no definition is removed).
static void set_trace(symbol *sym, void *data) {
  sym->traced = data != nullptr;
  if (!data && sym->value.kind == VALUE_VOID && !sym->shadowed) lookup_symbol(sym->name, LOOKUP_POP);
}

static void qz_traceon(obstack *, int argc, token_value **argv) {
  // Only its address matters: set_trace takes any non-null data to mean that tracing is switched
  // on.
  static int present;
  if (argc == 1) {
    hack_all_symbols(set_trace, &present);
    return;
  }
  for (int i = 1; i < argc; i++) {
    const char *name = ARG(argc, argv, i);
    symbol *sym = lookup_symbol(name, LOOKUP_FIND);
    // A name that is not defined yet gets an entry to carry the mark. Lookups elsewhere treat it
    // as undefined while its kind is VALUE_VOID, and set_trace removes it when tracing ends.
    if (!sym) sym = lookup_symbol(name, LOOKUP_INSERT);
    set_trace(sym, &present);
  }
}

static void qz_traceoff(obstack *, int argc, token_value **argv) {
  if (argc == 1) {
    hack_all_symbols(set_trace, nullptr);
    return;
  }
  for (int i = 1; i < argc; i++)
    if (symbol *sym = lookup_symbol(ARG(argc, argv, i), LOOKUP_FIND)) set_trace(sym, nullptr);
}

static void qz_debugmode(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 0, 2)) return;
  if (argc == 1) {
    debug_level = 0;
    return;
  }
  const char *text = ARG(argc, argv, 1);
  // A leading + adds the flags to the current ones and - removes them; without a sign they replace
  // the whole set. Bad flags leave the level unchanged.
  char op = *text == '+' || *text == '-' ? *text : '\0';
  int level = debug_decode(op ? text + 1 : text);
  if (level < 0) {
    qz_error(warning_status, 0, "Debugmode: bad debug flags: `%s'", text);
    return;
  }
  switch (op) {
    case '\0': debug_level = level; break;
    case '+': debug_level |= level; break;
    case '-': debug_level &= ~level; break;
    default:
      qz_error(warning_status, 0, "INTERNAL ERROR: bad flag in qz_debugmode ()");
      abort();
  }
}

static void qz_debugfile(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 0, 2)) return;
  // Only a real file name is subject to --safer; the call without arguments and the one with an
  // empty name go through.
  if (argc > 1 && *ARG(argc, argv, 1) && !safer_allows(argv[0])) return;
  if (argc == 1)
    debug_set_output(nullptr);
  else if (!debug_set_output(ARG(argc, argv, 1)))
    qz_error(warning_status, errno, "cannot set debug file `%s'", ARG(argc, argv, 1));
}

// ------------------------------------------- shell and temporary files

static int sysval;  // how the last syscmd or esyscmd ended

#ifdef QZ_SANDBOXED
// Fuzzing and fuzz replay feed arbitrary input: no command may run.
static const char SHELL_PATH[] = "/nonexistent/qz-sandboxed-shell";
#else
static const char SHELL_PATH[] = QZ_SHELL;
#endif

// sysval from a child's status: its exit code, or the signal times 256.
static void set_sysval(int status, int termsig, const char *command) {
  // A child ended by a signal must come with status 127. Signal 9 gives sysval 2304, which no
  // ordinary exit code up to 255 can equal.
  if (termsig) {
    if (status != 127) {
      fprintf(stderr, "%s: assertion failed: status == 127\n", program_name);
      abort();
    }
    sysval = termsig << 8;
    return;
  }
  sysval = status;
  // Status 127 alone is ambiguous, since the shell itself may return it. Only a nonzero errno
  // shows that the command could not be started, so callers clear errno beforehand.
  if (status == 127 && errno) qz_error(warning_status, errno, "cannot run command `%s'", command);
}

// The command of syscmd or esyscmd, or null when there is nothing to run
// (sysval is then 0). Output streams are flushed first, so the command's
// output follows everything written so far.
static const char *shell_command(int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2) || !*ARG(argc, argv, 1)) {
    sysval = 0;
    return nullptr;
  }
  if (!safer_allows(argv[0])) {
    sysval = 127;  // as for a command that could not be run
    return nullptr;
  }
  debug_flush_files();
  // Cleared after the flush, which may set it, so that set_sysval does not take an old error for a
  // failed start.
  errno = 0;
  return ARG(argc, argv, 1);
}

static void qz_syscmd(obstack *, int argc, token_value **argv) {
  const char *command = shell_command(argc, argv);
  if (!command) return;
  char *shell_argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command), nullptr};
  int termsig;
  int status = execute(ARG(argc, argv, 0), SHELL_PATH, shell_argv, &termsig);
  set_sysval(status, termsig, command);
}

static void qz_esyscmd(obstack *obs, int argc, token_value **argv) {
  const char *command = shell_command(argc, argv);
  if (!command) return;
  char *shell_argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command), nullptr};
  int fd;
  pid_t child = create_pipe_in(ARG(argc, argv, 0), SHELL_PATH, shell_argv, &fd);
  if (child < 0) {
    qz_error(warning_status, errno, "cannot run command `%s'", command);
    sysval = 127;
    return;
  }
  FILE *pipe = fdopen(fd, "r");
  if (!pipe) {
    qz_error(warning_status, errno, "cannot run command `%s'", command);
    sysval = 127;
    close(fd);
    return;
  }
  for (;;) {
    // The output is read straight into the free space of the obstack. When none is left, adding a
    // single byte makes it allocate more, and the block reads go on from there.
    if (obstack_room(obs) == 0) {
      int c = getc(pipe);
      if (c == EOF) break;
      obstack_1grow(obs, static_cast<char>(c));
      continue;
    }
    size_t n = fread(obs->next_free, 1, obstack_room(obs), pipe);
    if (n == 0) break;
    // fread wrote past the end of the growing object, so the object has to be extended by hand to
    // include those bytes.
    obs->next_free += n;
  }
  if (ferror(pipe) || fclose(pipe) != 0) qz_error(EXIT_FAILURE, errno, "cannot read pipe");
  // Reading the pipe may have left an error behind, which set_sysval would misread if the shell
  // returned 127.
  errno = 0;
  int termsig;
  int status = wait_subprocess(child, ARG(argc, argv, 0), true, &termsig);
  set_sysval(status, termsig, command);
}

static void qz_sysval(obstack *obs, int, token_value **) { shipout_int(obs, sysval); }

static void mkstemp_helper(obstack *obs, const char *name, const char *templ, size_t length) {
  // Remembered so that a failure can take back the quote and the name and leave earlier text
  // alone.
  size_t start = obstack_object_size(obs);
  obstack_grow(obs, lquote.text, lquote.length);
  size_t name_start = obstack_object_size(obs);
  obstack_grow(obs, templ, length);
  // Counts at most six trailing X bytes and adds what is missing: "fooXX" and "foo" both become
  // "fooXXXXXX".
  size_t xs = 0;
  while (xs < 6 && xs < length && templ[length - 1 - xs] == 'X') xs++;
  obstack_grow(obs, "XXXXXX", 6 - xs);
  obstack_1grow(obs, '\0');
  errno = 0;
  // The name is changed in place inside the growing object. The address is computed from the
  // offset only now, because growing may have moved the object.
  int fd = mkstemp_safer(obstack_base(obs) + name_start);
  if (fd < 0) {
    // Saved because the calls before the report could change errno.
    int e = errno;
    obstack_blank(obs, -static_cast<ptrdiff_t>(obstack_object_size(obs) - start));
    qz_error(0, e, "%s: cannot create tempfile `%s'", name, templ);
    return;
  }
  close(fd);
  // Removes the NUL that mkstemp_safer needed, so that the closing quote follows the name
  // directly.
  obstack_blank(obs, -1);
  obstack_grow(obs, rquote.text, rquote.length);
}

static void qz_mkstemp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2) || !safer_allows(argv[0])) return;
  const char *templ = ARG(argc, argv, 1);
  mkstemp_helper(obs, ARG(argc, argv, 0), templ, strlen(templ));
}

static void qz_maketemp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2) || !safer_allows(argv[0])) return;
  const char *templ = ARG(argc, argv, 1);
  size_t n = strlen(templ);
  if (!no_zor_extensions) {
    mkstemp_helper(obs, ARG(argc, argv, 0), templ, n);
    return;
  }
  // The traditional form: trailing X characters become the process id.
  qz_error(warning_status, 0, "recommend using mkstemp instead");
  // Stops at index 1, so the first byte is kept even if it is an X.
  size_t i = n;
  while (i > 1 && templ[i - 1] == 'X') i--;
  obstack_grow(obs, templ, i);
  char pid[32];
  snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
  // The process id fills exactly the k places of the X bytes: for "tXXXX", id 123 gives "t0123"
  // and id 12345 keeps its last digits, "t2345". With no X the template is returned as it is. This
  // form creates no file.
  size_t k = n - i, plen = strlen(pid);
  if (plen > k) {
    obstack_grow(obs, pid + plen - k, k);
  } else {
    for (size_t z = plen; z < k; z++) obstack_1grow(obs, '0');
    obstack_grow(obs, pid, plen);
  }
}
