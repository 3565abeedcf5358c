// Shared types of the macro processor and the interfaces its modules offer
// one another. Each section names the module that owns it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "lib/error.h"
#include "lib/obstack.h"
#include "lib/stream.h"
#include "lib/xalloc.h"

// ---------------------------------------------------------------- values

enum token_kind {
  TK_EOF = 0,
  TK_QUOTED = 1,
  TK_WORD = 2,
  TK_OPEN = 3,
  TK_COMMA = 4,
  TK_CLOSE = 5,
  TK_CHAR = 6,
  TK_BUILTIN_REF = 7,
};

enum value_kind {
  VALUE_VOID = 0,
  VALUE_TEXT = 1,
  VALUE_BUILTIN = 2,
  // Text that holds references to arguments passed on by `$@' (module
  // args); only the engine, user-macro bodies, shift and ifelse see one.
  VALUE_COMPOSITE = 3,
};

struct token_value;
struct composite_text;

// Every builtin: append the expansion to obs; argv[0] is the name called.
typedef void builtin_function(obstack *obs, int argc, token_value **argv);

struct token_value {
  value_kind kind;
  union {
    char *text;
    builtin_function *func;
    composite_text *comp;
  } u;
};

inline const char *TOKEN_TEXT(const token_value *v) { return v->u.text; }

// Text of argument i, or "" when i is not below argc.
inline const char *ARG(int argc, token_value **argv, int i) {
  return i < argc && argv[i]->kind == VALUE_TEXT ? argv[i]->u.text : "";
}

struct delimiter {
  char *text;
  size_t length;
};

// ------------------------------------------------------------- qz (driver)

extern int retcode;
extern int warning_status;
extern bool fatal_warnings;
extern bool no_zor_extensions;
extern bool prefix_all_builtins;
extern bool suppress_warnings;
extern bool show_backtrace;  // --backtrace
// --safer: the input may run no command, create no file and read files by
// name only below the current directory or the include path.
extern bool safer_mode;

void qz_error(int status, int errnum, const char *format, ...) __attribute__((format(printf, 3, 4)));
void qz_error_at_line(int status, int errnum, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// The one way to report that the program's own state is inconsistent:
// "INTERNAL ERROR: what" at the current location, then an abort, which
// the fault handler reports as a program error (status 2).
[[noreturn]] void internal_error(const char *what);
#define qz_assert(condition, what) ((condition) ? (void)0 : internal_error(what))
void fault_handler(int signo);
int qz_main(int argc, char **argv);

// ---------------------------------------------------------------- options

// One row of a long-option table, which ends with a null name.
enum option_argument { ARGUMENT_NONE, ARGUMENT_REQUIRED, ARGUMENT_OPTIONAL };
struct long_option {
  const char *name;
  option_argument argument;
  int code;  // what next_option returns for it
};

// What next_option returns besides an option's code: an operand (its text
// in arg), a reported error, or the end ("--" or the last element).
enum option_result { OPTION_END = -1, OPTION_OPERAND = 1, OPTION_ERROR = '?' };

// One walk over a command line. The short options are letters, each
// followed by ":" when it takes an argument (attached or the next element)
// or by "::" when it takes one only attached. A long option takes its
// argument after "=", or a required one as the next element.
struct option_parser {
  int argc;
  char **argv;
  const char *short_options;
  const long_option *long_options;
  int index;            // the next element of argv to read; after the end,
                        // the first one not parsed
  const char *cluster;  // the rest of a group of short options, or null
  bool finished;
  const char *arg;  // the argument of what was returned, or null
};

void options_init(option_parser *p, int argc, char **argv, const char *short_options,
                  const long_option *long_options);
// The next option's code, OPTION_OPERAND, OPTION_ERROR after a diagnostic
// on standard error, or OPTION_END.
int next_option(option_parser *p);

// ------------------------------------------------------------------ input

enum { END_OF_INPUT = 256, BUILTIN_MARK = 257 };

enum source_kind { SOURCE_STRING = 0, SOURCE_FILE = 1, SOURCE_MACRO = 2, SOURCE_REF = 3 };

extern const char *current_file;
extern int current_line;

void input_init();
void push_file(FILE *fp, const char *title, bool close_at_end);
void push_macro(builtin_function *func);
obstack *push_string_init();
const char *push_string_finish();
void push_wrapup(const char *text);
bool pop_wrapup();
int peek_input();
int next_char();
void init_macro_token(token_value *v);
void skip_line();

// The bytes the top source has buffered, and their consumption in place.
bool input_buffered(const char **begin, const char **end);
void consume_buffered(size_t n);
// Inside an argument list: appends to obs the run of buffered bytes that
// would each be a one-byte token with nothing to expand (bytes that start
// no name, quote or comment, and are no parenthesis, comma or NUL), and
// consumes it.
void take_argument_text(obstack *obs);
// References in the input (module args): the count of references on the
// stack, and the reference that the next token would read, taken off the
// stack when the scanner could read it as whole quoted arguments.
extern int ref_sources;
struct arg_ref;
arg_ref *take_capturable_ref();
// The pending expansion keeps references: appends one (taking over the
// caller's hold) or a value's text with its references.
void expansion_append_ref(obstack *obs, arg_ref *ref);
void expansion_grow_value(obstack *obs, const token_value *v);
// The whole text of the pending expansion when it holds references (for
// the trace); null otherwise. The caller frees it.
char *pending_expansion_text();
// The length of that text, references written out, whether it holds any
// or not.
size_t pending_expansion_length();

// ---------------------------------------------------------------- scanner

extern delimiter lquote, rquote, bcomm, ecomm;

token_kind next_token(token_value *v, int *line);
token_kind peek_token();
bool match_input(const char *s, bool consume);
void set_quotes(const char *left, const char *right);
void set_comment(const char *begin, const char *end);
// The byte classes of the fast path, and the block scan over buffered
// bytes.
extern bool plain_byte[256];
extern bool fast_name_start[256];
const char *skip_plain_text(const char *p, const char *end);

// Names are ASCII letters, digits and underscores, not starting with a digit.
struct name_byte_table {
  bool start[256], inner[256];
  constexpr name_byte_table() : start(), inner() {
    for (int c = 0; c < 256; c++) {
      start[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      inner[c] = start[c] || (c >= '0' && c <= '9');
    }
  }
};
inline constexpr name_byte_table name_bytes;
inline bool is_name_start_byte(unsigned char c) { return name_bytes.start[c]; }
inline bool is_name_byte(unsigned char c) { return name_bytes.inner[c]; }

// ------------------------------------------------------------------- args
//
// `$@' that is passed on unchanged is not copied: the expansion holds a
// reference to the arguments it quotes, which stay in a shared block as
// long as any reference needs them. The scanner takes a reference whole
// where reading its text would give back exactly those quoted arguments;
// everywhere else the reference becomes the text `$@' would have produced.
// The records and what works on them are src/args.h's.

struct arg_list;
typedef void arg_list_function(obstack *obs, arg_list *args);

// ----------------------------------------------------------------- symtab

enum lookup_mode {
  LOOKUP_FIND = 0,
  LOOKUP_INSERT = 1,
  LOOKUP_DELETE = 2,
  LOOKUP_PUSH = 3,
  LOOKUP_POP = 4,
};

struct symbol {
  symbol *next;
  unsigned traced : 1;
  unsigned shadowed : 1;
  unsigned accepts_builtin_refs : 1;
  unsigned needs_parens : 1;
  unsigned deleted : 1;
  unsigned in_block : 1;       // the entry was carved from a block of restored entries
  unsigned text_in_block : 1;  // so was its text, which is not freed on its own
  int32_t pending_expansions;
  char *name;
  token_value value;
};

extern symbol **symtab;
extern size_t hash_table_size;

void symtab_init();
uint64_t hash(const char *name);
symbol *lookup_symbol(const char *name, lookup_mode mode);
symbol *find_symbol(const char *name, size_t length);

// A quick test that lets most words skip the lookup: a bit for the first,
// second and last bytes and the length of every name ever entered in the
// table (length >= 1).
extern uint64_t name_filter[64];
inline unsigned name_filter_key(const char *name, size_t length) {
  const uint32_t v = static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[length > 1]) << 8 |
                     static_cast<uint32_t>(static_cast<unsigned char>(name[length - 1])) << 16 |
                     static_cast<uint32_t>(length) << 24;
  return (v * 2654435761u) >> 20;
}
inline bool name_may_be_defined(const char *name, size_t length) {
  unsigned k = name_filter_key(name, length);
  return (name_filter[k >> 6] >> (k & 63)) & 1;
}
void free_symbol(symbol *sym);
void release_text(symbol *sym);  // frees the entry's text if it owns one
// Pushes a definition of name restored from a frozen file; its text, of
// text_length bytes plus a NUL, is for the caller to fill in.
symbol *push_restored_text(const char *name, size_t text_length);
// Calls func on every entry of the table, bucket by bucket; func may
// remove the entry it is given. An old name: nothing about it is a hack.
void hack_all_symbols(void (*func)(symbol *, void *), void *data);

// ------------------------------------------------------------------ macro

extern int expansion_level;
extern int nesting_limit;
// Writes one line per call being expanded, innermost first, after a
// diagnostic (--backtrace): to standard error through stdio, or from the
// stack-overflow handler with direct writes.
void write_backtrace();
void write_backtrace_in_signal();
// Whether any call is being expanded.
bool calls_active();

void expand_input();
void call_macro(symbol *sym, int argc, token_value **argv, obstack *expansion);

// ---------------------------------------------------------------- builtin

struct builtin {
  const char *name;
  unsigned is_extension : 1;
  unsigned accepts_builtin_refs : 1;
  unsigned needs_parens : 1;
  // Arguments that hold references go whole to list_func (the engine
  // writes them out as text for every other builtin).
  unsigned keeps_arg_refs : 1;
  // Under --safer: refused outright (it runs commands or creates files);
  // or reads files by name, which must then lie below the current or an
  // include directory.
  unsigned safer_refused : 1;
  unsigned safer_file_names : 1;
  builtin_function *func;
  arg_list_function *list_func;  // with keeps_arg_refs: func over such arguments
};

extern const char DEFAULT_MACRO_SEQUENCE[];

void builtin_init();
const builtin *find_builtin_by_name(const char *name);
const builtin *find_builtin_by_addr(builtin_function *func);
void define_builtin(const char *name, const builtin *bp, lookup_mode mode);
void define_user_macro(const char *name, const char *text, lookup_mode mode);
// Warns about sequences in a definition that --warn-macro-sequence names.
void check_macro_sequence(const char *name, const char *text);
void set_macro_sequence(const char *pattern);
void free_macro_sequence();
// Inline: every builtin call makes the check, and the builtins live in
// files of their own.
inline bool bad_argc(const token_value *name, int argc, int min, int max) {
  if (min > 0 && argc < min) {
    if (!suppress_warnings)
      qz_error(warning_status, 0, "Warning: too few arguments to builtin `%s'", TOKEN_TEXT(name));
    return true;
  }
  if (max > 0 && argc > max && !suppress_warnings)
    qz_error(warning_status, 0, "Warning: excess arguments to builtin `%s' ignored", TOKEN_TEXT(name));
  return false;
}
bool numeric_arg(const token_value *name, const char *text, int32_t *result);
// White space as the C locale has it.
inline bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The leading decimal integer of text as the standard conversion reads it
// (white space, a sign, digits), in 64 bits on every word size. *end, when
// end is not null, is where the number stopped: text itself when there
// are no digits. *overflow, when not null, tells whether the number was
// beyond 64 bits; the result is then the nearest limit.
int64_t parse_decimal(const char *text, const char **end, bool *overflow);
const char *ntoa(int32_t value, int radix);
// Appends value in decimal to obs, the expansion being built: it does not
// write to the output, whatever its name says.
void shipout_int(obstack *obs, int32_t value);
void dump_args(obstack *obs, int argc, token_value **argv, const char *sep, bool quoted);
void expand_user_macro(obstack *obs, symbol *sym, int argc, token_value **argv);
void expand_user_macro_list(obstack *obs, symbol *sym, arg_list *args);
// The variant of a builtin that takes arguments with references, if any.
arg_list_function *list_variant(builtin_function *func);

// ----------------------------------------------------------------- output

extern bool sync_output;
extern int output_current_line;
extern int current_diversion;

void output_init();
void shipout_text(obstack *obs, const char *text, size_t length, int line);
void output_text(const char *text, size_t length);
void make_diversion(int divnum);
void insert_diversion(int divnum);
void insert_file(FILE *fp);
void undivert_all();
void freeze_diversions(FILE *fp);
void output_exit();

// ------------------------------------------------------------------ debug

enum {
  DEBUG_TRACE_ARGS = 0x001,       // a
  DEBUG_TRACE_EXPANSION = 0x002,  // e
  DEBUG_TRACE_QUOTE = 0x004,      // q
  DEBUG_TRACE_ALL = 0x008,        // t
  DEBUG_TRACE_LINE = 0x010,       // l
  DEBUG_TRACE_FILE = 0x020,       // f
  DEBUG_TRACE_PATH = 0x040,       // p
  DEBUG_TRACE_CALL = 0x080,       // c
  DEBUG_TRACE_INPUT = 0x100,      // i
  DEBUG_TRACE_CALLID = 0x200,     // x
  DEBUG_TRACE_VERBOSE = 0x3ff,    // V
  DEBUG_TRACE_DEFAULT = 0x007,    // aeq
};

extern int debug_level;
extern FILE *debug;
extern int max_debug_argument_length;

void debug_init();
int debug_decode(const char *text);
bool debug_set_output(const char *name);
void debug_set_file(FILE *fp);
void debug_flush_files();
void debug_message_prefix();
// trace_prepre writes "name ..." for a call whose arguments are about to
// be collected (flag c), before trace_pre writes the line with them.
void trace_prepre(const char *name, int id);
void trace_pre(const char *name, int id, int argc, token_value **argv);
void trace_post(const char *name, int id, int argc, const char *expanded);

// ------------------------------------------------------------------- eval

// Evaluates text; true when an error was found and reported.
bool evaluate(const char *text, int32_t *result);

// ----------------------------------------------------------------- format

void expand_format(obstack *obs, int argc, token_value **argv);
int32_t arg_int(const char *text);
int64_t arg_long(const char *text);
double arg_double(const char *text);

// ----------------------------------------------------------------- freeze

void reload_frozen_state(const char *name);
void produce_frozen_state(const char *name);

// ------------------------------------------------------------------- path

void include_init();
void add_include_directory(const char *dir);
void include_env_init();
FILE *qz_fopen(const char *name);
FILE *qz_path_search(const char *name, char **expanded_name);

// ---------------------------------------------------------------- depfile

// Whether the files the path search opens are being recorded (--depfile).
extern bool depfile_recording;

void depfile_set_file(const char *name);
void depfile_add_target(const char *name);
void depfile_set_phony();
// Starts recording if a dependency file is wanted; its target defaults to
// the frozen file of -F, if any. True when it is wanted.
bool depfile_start(const char *freeze_file);
void depfile_note(const char *name);  // a file the run read, under this name
bool depfile_write();                 // false, reported, when the file cannot be written

// ---------------------------------------------------------------- profile

// Whether macro calls are being measured (--macro-profile, --macro-flamegraph).
extern bool profiling;

void profile_set_table(const char *name);
void profile_set_folded(const char *name);
bool profile_start();  // starts measuring if a profile is wanted; true then
// A call whose name was just read; the innermost call, whose expansion is
// about to be pushed back.
void profile_enter(const char *name);
void profile_leave();
bool profile_write();  // false, reported, when a file cannot be written

// ----------------------------------------------------------------- report

// Once options are parsed: the files written at the end of the run
// (dependency file, profile) are written at exit, whatever the status.
void start_reports(const char *freeze_file);
// Writes name whole with fill(fp, data): under a temporary name renamed
// over it once complete (in place when it is not a regular file). False,
// reported, on failure.
bool write_report(const char *name, void (*fill)(FILE *fp, void *data), void *data);
