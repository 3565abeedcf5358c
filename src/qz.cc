// The driver: command-line options, the run sequence from start-up to the
// final exit status, and the located diagnostics of the macro processor.
#include "src/qz.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <unistd.h>

#include "lib/c_stack.h"
#include "lib/tempdir.h"

// Drives a whole run of the macro processor in three stages that must keep their order. start_up
// installs the process-wide handlers and defaults, parse_command_line turns argv into globals and
// a command_line record, and run initialises the modules, expands the input and exits. Options
// that just store a value act during parsing; those that need the symbol table, the input or the
// debug stream are queued and replayed once these exist. Failures that let the run go on collect
// in retcode, which run hands to exit. Fatal signals and stack overflow leave this path through
// fault_handler.
int retcode;
// The status given to qz_error for warnings. At 0 the call returns and the run goes on; a second
// -E makes it EXIT_FAILURE, and the first warning then ends the process.
int warning_status;
bool fatal_warnings;
bool no_zor_extensions;
bool prefix_all_builtins;
bool suppress_warnings;
bool show_backtrace;
bool safer_mode;

// ------------------------------------------------------------ diagnostics

static void qz_verror_at_line(int status, int errnum, const char *file, int line, const char *format,
                              va_list ap) {
  // Formatted first and passed on through "%s", so a percent sign in the finished text is not read
  // as a conversion again.
  char *message = xvasprintf(format, ap);
  if (!message) {
    error(0, errno, "unable to display error message");
    abort();
  }
  if (line)
    error_at_line(status, errnum, file, static_cast<unsigned>(line), "%s", message);
  else
    error(status, errnum, "%s", message);
  free(message);
  // Reached only with a zero status, since error exits otherwise. A non-zero retcode set earlier
  // is kept. Without -E nothing is recorded here, so a caller that wants a failing exit status has
  // to set retcode itself.
  if (fatal_warnings && !retcode) retcode = EXIT_FAILURE;
}

void qz_error(int status, int errnum, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  qz_verror_at_line(status, errnum, current_file, current_line, format, ap);
  va_end(ap);
}

void internal_error(const char *what) {
  qz_error(warning_status, 0, "INTERNAL ERROR: %s", what);
  // Needed for the noreturn promise, because qz_error comes back when warning_status is 0.
  abort();
}

void qz_error_at_line(int status, int errnum, const char *file, int line, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  qz_verror_at_line(status, errnum, file, line, format, ap);
  va_end(ap);
}

// Built by start_up in advance, because fault_handler may neither allocate nor format.
static char *program_error_message;
// Indexed by signal number; null for a signal that start_up gives no description.
static char *signal_message[NSIG];

static void write_str(const char *s) {
  if (!s) return;
  // A failed write is ignored: inside a signal handler there is nowhere left to report it.
  ssize_t r = write(STDERR_FILENO, s, strlen(s));
  (void)r;
}

// Runs in signal context: direct writes and _exit only, after the clean-up
// that a fatal signal would get (the temporary files go, running children
// are hung up). signo is 0 for a stack overflow, whose handler then prints
// its own line and ends the process.
void fault_handler(int signo) {
  run_fatal_signal_actions();
  if (!signo) return;
  write_str(program_name);
  write_str(": ");
  write_str(program_error_message);
  // The range test protects the array index, and the null test covers signals without a text.
  // SIGBUS, for example, ends the line with ": Bus error".
  if (signo > 0 && signo < NSIG && signal_message[signo]) {
    write_str(": ");
    write_str(signal_message[signo]);
  }
  write_str("\n");
  // Skips the atexit handlers and the flushing of stdio buffers, whose state cannot be relied on
  // after a fault.
  _exit(2);
}

// ------------------------------------------------------------ the options

enum {
  OPT_OPERAND = OPTION_OPERAND,
  // Codes for options with only a long name start at 128, above every ASCII letter, so they cannot
  // clash with a short option or with the '?' of OPTION_ERROR in the same switch.
  OPT_DEBUGFILE = 128,
  OPT_DIVERSIONS = 129,
  OPT_WARN_MACRO_SEQUENCE = 130,
  OPT_HELP = 131,
  OPT_VERSION = 132,
  OPT_BACKTRACE = 133,
  OPT_SAFER = 134,
  OPT_DEPFILE = 135,
  OPT_DEPTARGET = 136,
  OPT_DEPFILE_PHONY = 137,
  OPT_MACRO_PROFILE = 138,
  OPT_MACRO_FLAMEGRAPH = 139,
};

// The leading `-' is getopt's convention for returning operands in place, among the options. `d::'
// takes its value only when attached: `-daeq' sets flags, whereas `-d aeq' gives no flags and
// leaves `aeq' as a file operand.
static const char short_options[] = "-B:D:EF:GH:I:L:N:PQR:S:T:U:d::egil:o:st:";

// A letter as the code sends the long name to the same case as the short option; --quiet and
// --silent thus both arrive as 'Q'.
static const long_option long_options[] = {
    {"arglength", ARGUMENT_REQUIRED, 'l'},
    {"debug", ARGUMENT_OPTIONAL, 'd'},
    {"define", ARGUMENT_REQUIRED, 'D'},
    {"error-output", ARGUMENT_REQUIRED, 'o'},
    {"fatal-warnings", ARGUMENT_NONE, 'E'},
    {"freeze-state", ARGUMENT_REQUIRED, 'F'},
    {"zor", ARGUMENT_NONE, 'g'},
    {"hashsize", ARGUMENT_REQUIRED, 'H'},
    {"include", ARGUMENT_REQUIRED, 'I'},
    {"interactive", ARGUMENT_NONE, 'i'},
    {"nesting-limit", ARGUMENT_REQUIRED, 'L'},
    {"prefix-builtins", ARGUMENT_NONE, 'P'},
    {"quiet", ARGUMENT_NONE, 'Q'},
    {"reload-state", ARGUMENT_REQUIRED, 'R'},
    {"silent", ARGUMENT_NONE, 'Q'},
    {"synclines", ARGUMENT_NONE, 's'},
    {"trace", ARGUMENT_REQUIRED, 't'},
    {"traditional", ARGUMENT_NONE, 'G'},
    {"undefine", ARGUMENT_REQUIRED, 'U'},
    {"word-regexp", ARGUMENT_REQUIRED, 'W'},
    {"debugfile", ARGUMENT_OPTIONAL, OPT_DEBUGFILE},
    {"diversions", ARGUMENT_REQUIRED, OPT_DIVERSIONS},
    {"warn-macro-sequence", ARGUMENT_OPTIONAL, OPT_WARN_MACRO_SEQUENCE},
    {"help", ARGUMENT_NONE, OPT_HELP},
    {"version", ARGUMENT_NONE, OPT_VERSION},
    {"backtrace", ARGUMENT_NONE, OPT_BACKTRACE},
    {"safer", ARGUMENT_NONE, OPT_SAFER},
    {"depfile", ARGUMENT_REQUIRED, OPT_DEPFILE},
    {"deptarget", ARGUMENT_REQUIRED, OPT_DEPTARGET},
    {"depfile-phony", ARGUMENT_NONE, OPT_DEPFILE_PHONY},
    {"macro-profile", ARGUMENT_REQUIRED, OPT_MACRO_PROFILE},
    {"macro-flamegraph", ARGUMENT_REQUIRED, OPT_MACRO_FLAMEGRAPH},
    {nullptr, ARGUMENT_NONE, 0},
};

// Options that need the initialised state, and the file operands, wait in
// this queue and are replayed in command-line order.
struct deferred_option {
  deferred_option *next;
  int code;
  // Borrowed from the parser, null when the option had no argument. replay_deferred frees the node
  // but not this string.
  const char *arg;
};

// Any status but success prints a one-line hint on standard error; success prints the full help on
// standard output. Both end the process.
[[noreturn]] static void usage(int status) {
  if (status != EXIT_SUCCESS) {
    xfprintf(stderr, "Try `%s --help' for more information.\n", program_name);
    exit(status);
  }
  xfprintf(stdout, "Usage: %s [OPTION]... [FILE]...\n", program_name);
  fputs(
      "Process macros in FILEs.  If no FILE or if FILE is `-', standard input\n"
      "is read.\n",
      stdout);
  fputs(
      "\nMandatory or optional arguments to long options are mandatory or optional\n"
      "for short options too.\n\nOperation modes:\n"
      "      --help                   display this help and exit\n"
      "      --version                output version information and exit\n",
      stdout);
  xfprintf(stdout,
           "  -E, --fatal-warnings         once: warnings become errors, twice: stop\n"
           "                                 execution at first error\n"
           "  -i, --interactive            unbuffer output, ignore interrupts\n"
           "  -P, --prefix-builtins        force a `qz_' prefix to all builtins\n"
           "  -Q, --quiet, --silent        suppress some warnings for builtins\n"
           "      --safer                  forbid shell commands, file creation, and\n"
           "                                 reading files outside the current\n"
           "                                 directory and the include path\n"
           "                                 (diversions past 512 KiB still spill to\n"
           "                                 qz's own temporary files, removed at exit)\n"
           "      --warn-macro-sequence[=REGEXP]\n"
           "                               warn if macro definition matches REGEXP,\n"
           "                                 default %s\n",
           DEFAULT_MACRO_SEQUENCE);
  fputs(
      "\nPreprocessor features:\n"
      "  -D, --define=NAME[=VALUE]    define NAME as having VALUE, or empty\n"
      "      --depfile=FILE           at the end, write to FILE a make rule whose\n"
      "                                 target depends on every file read\n"
      "      --depfile-phony          add an empty rule for each file read\n"
      "      --deptarget=NAME         make NAME a target of that rule\n"
      "  -I, --include=DIRECTORY      append DIRECTORY to include path\n"
      "  -s, --synclines              generate `#line NUM \"FILE\"' lines\n"
      "  -U, --undefine=NAME          undefine NAME\n",
      stdout);
  fputs("\n", stdout);
  // Prints the limit in force at this moment, not a constant: `qz -L 50 --help' shows [50], and 0
  // appears when start_up has turned the limit off.
  xfprintf(stdout,
           "Limits control:\n"
           "  -g, --zor                    override -G to re-enable ZOR extensions\n"
           "  -G, --traditional            suppress all ZOR extensions\n"
           "  -H, --hashsize=PRIME         set symbol lookup hash table size [509]\n"
           "  -L, --nesting-limit=NUMBER   change nesting limit, 0 for unlimited [%d]\n",
           nesting_limit);
  fputs("\n", stdout);
  fputs(
      "Frozen state files:\n"
      "  -F, --freeze-state=FILE      produce a frozen state on FILE at end\n"
      "  -R, --reload-state=FILE      reload a frozen state from FILE at start\n",
      stdout);
  fputs(
      "\nDebugging:\n"
      "      --backtrace              after each diagnostic, list the macro calls\n"
      "                                 being expanded\n"
      "  -d, --debug[=FLAGS]          set debug level (no FLAGS implies `aeq')\n"
      "      --debugfile[=FILE]       redirect debug and trace output to FILE\n"
      "                                 (default stderr, discard if empty string)\n"
      "  -l, --arglength=NUM          restrict macro tracing size\n"
      "      --macro-flamegraph=FILE  at the end, write to FILE the time spent in\n"
      "                                 each chain of macro calls, as folded stacks\n"
      "      --macro-profile=FILE     at the end, write to FILE a table of calls,\n"
      "                                 time and expansion bytes per macro\n"
      "  -t, --trace=NAME             trace NAME when it is defined\n",
      stdout);
  fputs(
      "\nFLAGS is any of:\n"
      "  a   show actual arguments\n"
      "  c   show before collect, after collect and after call\n"
      "  e   show expansion\n"
      "  f   say current input file name\n"
      "  i   show changes in input files\n"
      "  l   say current input line number\n"
      "  p   show results of path searches\n"
      "  q   quote values as necessary, with a or e flag\n"
      "  t   trace for all macro calls, not only traceon'ed\n"
      "  x   add a unique macro call id, useful with c flag\n"
      "  V   shorthand for all of the above flags\n",
      stdout);
  fputs(
      "\nIf defined, the environment variable `QZPATH' is a colon-separated list\n"
      "of directories included after any specified by `-I'.\n",
      stdout);
  fputs(
      "\nExit status is 0 for success, 1 for failure, 63 for frozen file version\n"
      "mismatch, or whatever value was passed to the qzexit macro.\n",
      stdout);
  fputs("\nReport bugs to: <" QZ_BUGREPORT
        ">\n"
        "qz home page: <" QZ_HOMEPAGE ">\n",
        stdout);
  exit(status);
}

[[noreturn]] static void version() {
  xfprintf(stdout, "%s (%s) %s\n", "qz", QZ_PACKAGE_NAME, QZ_VERSION);
  fputs(QZ_LEGAL, stdout);
  exit(EXIT_SUCCESS);
}

// The leading decimal number of an option argument, 0 when there is none;
// 64 bits on every word size.
static int64_t leading_number(const char *s) { return parse_decimal(s, nullptr, nullptr); }

// Expands one file to its end before returning, so operands are handled strictly one after
// another. A file that cannot be opened marks the run as failed but does not stop it.
static void process_file(const char *name) {
  if (strcmp(name, "-") == 0) {
    // false leaves stdin open once it has been read; closing it is left to the close_stdin handler
    // at exit.
    push_file(stdin, "stdin", false);
  } else {
    char *full_name;
    FILE *fp = qz_path_search(name, &full_name);
    if (!fp) {
      // Saved at once, so that the message gives the reason the search failed whatever runs in
      // between.
      int e = errno;
      retcode = EXIT_FAILURE;
      error(0, e, "cannot open `%s'", name);
      return;
    }
    push_file(fp, full_name, true);
    free(full_name);
  }
  expand_input();
}

// Start-up before the options: the program name, the exit handler, the
// include path and debug stream, and the handlers of fatal signals and
// stack overflow.
static void start_up(char **argv) {
  set_program_name(argv[0]);
  retcode = EXIT_SUCCESS;
  // Runs on every path through exit, including --help and usage errors, but not after
  // fault_handler, which uses _exit.
  atexit(close_stdin);
  // Standard input that is not a terminal is read in large blocks.
  static char stdin_buffer[STREAM_BLOCK];
  // Has to happen before the first read from stdin. The buffer is static because the stream goes
  // on using it after this function returns.
  if (!isatty(STDIN_FILENO)) setvbuf(stdin, stdin_buffer, _IOFBF, sizeof stdin_buffer);

  include_init();
  debug_init();
  program_error_message = xasprintf("internal error detected; please report this bug to <%s>", QZ_BUGREPORT);

  // The descriptions are the program's own, so that a fault reads the same
  // whichever C library the program was built with.
  static const struct {
    int sig;
    const char *text;
  } fatal_signals[] = {{SIGSEGV, "Segmentation fault"},
                       {SIGABRT, "Aborted"},
                       {SIGILL, "Illegal instruction"},
                       {SIGFPE, "Floating point exception"},
                       {SIGBUS, "Bus error"}};
  for (auto &f : fatal_signals) signal_message[f.sig] = xstrdup(f.text);
  struct sigaction act;
  memset(&act, 0, sizeof act);
  sigemptyset(&act.sa_mask);
  // SA_RESETHAND restores the default action as the handler starts, and SA_NODEFER leaves the
  // signal unblocked, so a second fault inside the handler kills the process instead of looping or
  // hanging.
  act.sa_flags = SA_RESETHAND | SA_NODEFER;
  act.sa_handler = fault_handler;
  for (auto &f : fatal_signals) sigaction(f.sig, &act, nullptr);

  // 0 means overflow handling is in place; runaway recursion is then caught by the handler, and
  // the nesting limit can be lifted (0 is unlimited). This comes before option parsing so that -L
  // can still set a limit.
  if (c_stack_action(fault_handler) == 0) nesting_limit = 0;
}

// What the command line leaves for the run: the settings read at its
// start and end, the queued options, and where the operands left over by
// the parser begin. Options that only set a value have set it already.
struct command_line {
  bool interactive;
  // Null when not given, and run then defines the builtins itself. As with the other file names
  // here, the last use of the option wins.
  const char *reload_file;        // -R
  const char *freeze_file;        // -F
  const char *error_output_file;  // -o
  const char *macro_sequence;     // --warn-macro-sequence, "" when not given
  deferred_option *deferred;      // in command-line order
  int first_operand;              // index in argv of the first operand left
};

static void parse_command_line(int argc, char **argv, command_line *cl) {
  // qz_main passes the record uninitialised, so every field is set in this function, first_operand
  // after the loop.
  cl->interactive = false;
  cl->reload_file = cl->freeze_file = cl->error_output_file = nullptr;
  cl->macro_sequence = "";
  cl->deferred = nullptr;
  // The last node of the queue, so that appending keeps command-line order without walking the
  // list.
  deferred_option *tail = nullptr;

  option_parser parser;
  options_init(&parser, argc, argv, short_options, long_options);
  int optchar;
  while ((optchar = next_option(&parser)) != OPTION_END) {
    const char *option_arg = parser.arg;
    switch (optchar) {
      // Accepted without effect. Their entries in short_options still take an argument, so in `-B
      // 5' the 5 is not mistaken for a file. Warnings in this function go to error rather than
      // qz_error and leave retcode alone, even after -E.
      case 'B':
      case 'S':
      case 'T':
        error(0, 0, "warning: `qz -%c' may be removed in a future release", optchar);
        break;
      case 'N':
      case OPT_DIVERSIONS:
        error(0, 0, "warning: `qz %s' is deprecated", optchar == 'N' ? "-N" : "--diversions");
        break;
      case 'e':
        error(0, 0, "warning: `qz -e' is deprecated, use `-i' instead");
        [[fallthrough]];
      case 'i':
        cl->interactive = true;
        break;
      case 'E':
        // With `-E -E' the first pass sets fatal_warnings, and the second finds it set and raises
        // warning_status.
        if (!fatal_warnings)
          fatal_warnings = true;
        else
          warning_status = EXIT_FAILURE;
        break;
      case 'F':
        cl->freeze_file = option_arg;
        break;
      case 'R':
        cl->reload_file = option_arg;
        break;
      case 'G':
        no_zor_extensions = true;
        break;
      case 'g':
        no_zor_extensions = false;
        break;
      case 'H': {
        // A negative size, or one beyond the machine word, asks for more
        // than can be allocated, on every word size.
        int64_t size = leading_number(option_arg);
        // Clamping before the conversion prevents wrap-around: where size_t has 32 bits,
        // 4294967296 would become 0 and then be taken for the default below.
        hash_table_size =
            size < 0 || static_cast<uint64_t>(size) > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size);
        // 0 comes from `-H 0' as well as from an argument without leading digits, such as `-H
        // abc'.
        if (hash_table_size == 0) hash_table_size = 509;
        break;
      }
      case 'I':
        add_include_directory(option_arg);
        break;
      case 'L':
        nesting_limit = static_cast<int>(leading_number(option_arg));
        break;
      case 'P':
        prefix_all_builtins = true;
        break;
      case 'Q':
        suppress_warnings = true;
        break;
      case 'd':
        debug_level = debug_decode(option_arg);
        // A negative result marks flags that could not be decoded. The level drops to 0, which
        // also discards an earlier -d, and the run continues.
        if (debug_level < 0) {
          debug_level = 0;
          error(0, 0, "bad debug flags: `%s'", option_arg);
        }
        break;
      case 'l':
        max_debug_argument_length = static_cast<int>(leading_number(option_arg));
        if (max_debug_argument_length <= 0) max_debug_argument_length = 0;
        break;
      case 'o':
        cl->error_output_file = option_arg;
        break;
      case OPT_WARN_MACRO_SEQUENCE:
        // Null when the option came without =REGEXP, which differs from the initial "" for an
        // option not given. set_macro_sequence receives either one, so the two must not be merged.
        cl->macro_sequence = option_arg;
        break;
      case OPT_BACKTRACE:
        show_backtrace = true;
        // There are two hooks because the overflow handler runs in signal context, where the stdio
        // version cannot be used.
        error_epilogue = write_backtrace;
        c_stack_overflow_epilogue = write_backtrace_in_signal;
        break;
      case OPT_SAFER:
        // Set while parsing, before any queued file is read, so `qz file --safer' restricts that
        // file too.
        safer_mode = true;
        break;
      case OPT_DEPFILE:
        depfile_set_file(option_arg);
        break;
      case OPT_DEPTARGET:
        depfile_add_target(option_arg);
        break;
      case OPT_DEPFILE_PHONY:
        depfile_set_phony();
        break;
      case OPT_MACRO_PROFILE:
        profile_set_table(option_arg);
        break;
      case OPT_MACRO_FLAMEGRAPH:
        profile_set_folded(option_arg);
        break;
      // Neither this call nor version returns, hence no break. Options already queued are never
      // replayed.
      case OPT_HELP:
        usage(EXIT_SUCCESS);
      case OPT_VERSION:
        version();
      // Queued with the operands because position matters: in `qz -Dx=1 a -Dx=2 b' file a is read
      // with x as 1 and file b with x as 2.
      case 'D':
      case 'U':
      case 's':
      case 't':
      case OPT_DEBUGFILE:
      case OPT_OPERAND: {
        auto *d = static_cast<deferred_option *>(xmalloc(sizeof(deferred_option)));
        d->next = nullptr;
        d->code = optchar;
        d->arg = option_arg;
        if (tail)
          tail->next = d;
        else
          cl->deferred = d;
        tail = d;
        break;
      }
      // Also takes OPTION_ERROR, for which the parser has already printed its diagnostic; only the
      // hint and the failing exit are added.
      default:
        usage(EXIT_FAILURE);
    }
  }
  // Elements after "--" are not returned as operands; run picks them up from this index.
  cl->first_operand = parser.index;
}

// Replays the queued options in command-line order, freeing the queue;
// true when a file operand was among them.
static bool replay_deferred(deferred_option *head) {
  bool operand_seen = false;
  while (head) {
    deferred_option *d = head;
    switch (d->code) {
      case OPT_OPERAND:
        // Set even if the file turns out not to open, so a mistyped name does not make run fall
        // back to reading standard input.
        operand_seen = true;
        process_file(d->arg);
        break;
      case 'D': {
        // A private copy, because the split below overwrites the `=' with a NUL.
        char *name = xstrdup(d->arg);
        char *value = strchr(name, '=');
        // Splits at the first `=' only: "a=b=c" gives name "a" and value "b=c", and "a=" gives an
        // empty value. Without `=' value stays null. It points into name, so one free releases
        // both.
        if (value) *value++ = '\0';
        define_user_macro(name, value, LOOKUP_INSERT);
        free(name);
        break;
      }
      case 'U':
        lookup_symbol(d->arg, LOOKUP_DELETE);
        break;
      case 's':
        sync_output = true;
        break;
      case 't':
        // LOOKUP_INSERT gives an entry even for a name that has no definition yet, so there is
        // always one to carry the flag.
        lookup_symbol(d->arg, LOOKUP_INSERT)->traced = 1;
        break;
      case OPT_DEBUGFILE:
        if (!debug_set_output(d->arg)) qz_error(warning_status, errno, "cannot set debug file `%s'", d->arg);
        break;
      // The cases above must match those that parse_command_line queues; a code added there alone
      // ends here.
      default:
        internal_error("bad code in deferred arguments");
    }
    // The link is read before the node that holds it is freed.
    head = d->next;
    free(d);
  }
  return operand_seen;
}

// The run: initialisation, the queued options and the files, the wrap-up
// text, then the frozen state or the diversions; ends the process.
[[noreturn]] static void run(const command_line &cl, int argc, char **argv) {
  // Comes before any input is opened, so that dependency recording and profiling cover the whole
  // run. The frozen file is passed as the default target of the dependency rule.
  start_reports(cl.freeze_file);
  // -o applies before any input is read, whereas --debugfile is queued and switches the stream at
  // its place among the files.
  if (cl.error_output_file && !debug_set_output(cl.error_output_file))
    qz_error(warning_status, errno, "cannot set debug file `%s'", cl.error_output_file);

  input_init();
  output_init();
  // Relies on parsing being finished, since -H sets hash_table_size.
  symtab_init();
  set_macro_sequence(cl.macro_sequence);
  // Follows the parsing of -I, so the directories from the environment are searched after those
  // given on the command line.
  include_env_init();

  if (cl.reload_file)
    reload_frozen_state(cl.reload_file);
  else
    builtin_init();

  if (cl.interactive) {
    signal(SIGINT, SIG_IGN);
    // The C library allows setbuf only before other operations on the stream, so this precedes the
    // replay, which may already produce output.
    setbuf(stdout, nullptr);
  }

  bool operand_seen = replay_deferred(cl.deferred);
  // Standard input is read only if no operand was queued and none is left. For plain `qz', argc
  // and first_operand are both 1 and "-" is processed; for `qz a' operand_seen is true and the
  // loop has nothing left to do.
  if (cl.first_operand >= argc && !operand_seen)
    process_file("-");
  else
    for (int i = cl.first_operand; i < argc; i++) process_file(argv[i]);

  while (pop_wrapup()) expand_input();

  debug_set_output(nullptr);
  if (cl.freeze_file) {
    produce_frozen_state(cl.freeze_file);
  } else {
    // Selects the main output first, so that the remaining diversions are not brought back into
    // whichever diversion the input left current.
    make_diversion(0);
    undivert_all();
  }
  output_exit();
  free_macro_sequence();
  // Carries any failure noted on the way, and triggers the exit handlers, at which point the
  // dependency file and profiles are written.
  exit(retcode);
}

// Needs no return statement, because run ends the process.
int qz_main(int argc, char **argv) {
  start_up(argv);
  command_line cl;
  parse_command_line(argc, argv, &cl);
  run(cl, argc, argv);
}
