// The debug level, the debug stream and its prefix, and the flushing of all
// output streams before another writer reaches the same files.
#include "src/qz.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int debug_level;
FILE *debug;
int max_debug_argument_length;
obstack trace;  // trace lines are built here (see the trace hooks)

void debug_init() {
  debug_set_file(stderr);
  obstack_init(&trace);
}

int debug_decode(const char *text) {
  // Trace text begun but not yet written is dropped.
  if (obstack_object_size(&trace))
    obstack_blank(&trace, -static_cast<ptrdiff_t>(obstack_object_size(&trace)));
  if (!text || !*text) return DEBUG_TRACE_DEFAULT;
  int level = 0;
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'a':
        level |= DEBUG_TRACE_ARGS;
        break;
      case 'e':
        level |= DEBUG_TRACE_EXPANSION;
        break;
      case 'q':
        level |= DEBUG_TRACE_QUOTE;
        break;
      case 't':
        level |= DEBUG_TRACE_ALL;
        break;
      case 'l':
        level |= DEBUG_TRACE_LINE;
        break;
      case 'f':
        level |= DEBUG_TRACE_FILE;
        break;
      case 'p':
        level |= DEBUG_TRACE_PATH;
        break;
      case 'c':
        level |= DEBUG_TRACE_CALL;
        break;
      case 'i':
        level |= DEBUG_TRACE_INPUT;
        break;
      case 'x':
        level |= DEBUG_TRACE_CALLID;
        break;
      case 'V':
        level |= DEBUG_TRACE_VERBOSE;
        break;
      default:
        return -1;
    }
  }
  return level;
}

static bool is_own_file(FILE *fp) { return fp && fp != stdout && fp != stderr; }

static void close_debug_file(FILE *fp) {
  if (close_stream(fp) != 0) {
    qz_error(warning_status, errno, "error writing to debug stream");
    retcode = EXIT_FAILURE;
  }
}

void debug_set_file(FILE *fp) {
  if (is_own_file(debug)) close_debug_file(debug);
  debug = fp;
  if (!debug || debug == stdout) return;
  // A debug file that is standard output's own file goes through stdout's
  // buffer, so debug text and output keep their relative order.
  struct stat out_stat, debug_stat;
  if (fstat(STDOUT_FILENO, &out_stat) == 0 && fstat(fileno(debug), &debug_stat) == 0 &&
      out_stat.st_ino == debug_stat.st_ino && out_stat.st_dev == debug_stat.st_dev && out_stat.st_ino != 0) {
    if (debug != stderr) close_debug_file(debug);
    debug = stdout;
  }
}

bool debug_set_output(const char *name) {
  if (!name) {
    debug_set_file(stderr);
    return true;
  }
  if (!*name) {
    debug_set_file(nullptr);
    return true;
  }
  FILE *fp = fopen_safer(name, "a");
  if (!fp) return false;
  if (set_cloexec_flag(fileno(fp), true) != 0)
    qz_error(warning_status, errno, "Warning: cannot protect debug file across forks");
  debug_set_file(fp);
  return true;
}

void debug_flush_files() {
  fflush(stdout);
  fflush(stderr);
  if (is_own_file(debug)) fflush(debug);
  // A seekable standard input is repositioned at its logical offset, so a
  // child process reads on from the first byte not yet consumed.
  if (lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 && fflush(stdin) == 0) fseeko(stdin, 0, SEEK_CUR);
}

void debug_message_prefix() {
  xfprintf(debug, "qzdebug:");
  if (current_line) {
    if (debug_level & DEBUG_TRACE_FILE) xfprintf(debug, "%s:", current_file);
    if (debug_level & DEBUG_TRACE_LINE) xfprintf(debug, "%d:", current_line);
  }
  putc(' ', debug);
}

// ------------------------------------------------------------ trace lines
//
// One line at a time is built in the trace arena; without the c flag it
// stays open from trace_pre to trace_post of the same call.

static void trace_text(const char *text) { obstack_sgrow(&trace, text); }

// A text cut to the argument length limit, "..." marking the cut.
static void trace_limited(const char *text) {
  size_t length = strlen(text);
  size_t limit = static_cast<size_t>(max_debug_argument_length);
  if (limit == 0 || limit > length) {
    obstack_grow(&trace, text, length);
  } else {
    obstack_grow(&trace, text, limit);
    trace_text("...");
  }
}

// A text quoted when the q flag asks for it, cut to the limit.
static void trace_quoted(const char *text) {
  bool quote = debug_level & DEBUG_TRACE_QUOTE;
  if (quote) trace_text(lquote.text);
  trace_limited(text);
  if (quote) trace_text(rquote.text);
}

static void trace_int(int value) { trace_text(ntoa(value, 10)); }

static void trace_header(int id) {
  trace_text("qztrace:");
  if (current_line) {
    if (debug_level & DEBUG_TRACE_FILE) {
      trace_text(current_file);
      trace_text(":");
    }
    if (debug_level & DEBUG_TRACE_LINE) {
      trace_int(current_line);
      trace_text(":");
    }
  }
  trace_text(" -");
  trace_int(expansion_level);
  trace_text("- ");
  if (debug_level & DEBUG_TRACE_CALLID) {
    trace_text("id ");
    trace_int(id);
    trace_text(": ");
  }
}

static void trace_flush() {
  size_t length = obstack_object_size(&trace);
  if (debug) {
    fwrite(obstack_base(&trace), 1, length, debug);
    putc('\n', debug);
  }
  obstack_blank(&trace, -static_cast<ptrdiff_t>(length));
}

void trace_prepre(const char *name, int id) {
  trace_header(id);
  trace_text(name);
  trace_text(" ...");
  trace_flush();
}

void trace_pre(const char *name, int id, int argc, token_value **argv) {
  trace_header(id);
  trace_text(name);
  if (argc > 1 && (debug_level & DEBUG_TRACE_ARGS)) {
    trace_text("(");
    for (int i = 1; i < argc; i++) {
      if (i > 1) trace_text(", ");
      switch (argv[i]->kind) {
        case VALUE_TEXT:
          trace_quoted(argv[i]->u.text);
          break;
        case VALUE_BUILTIN: {
          const builtin *bp = find_builtin_by_addr(argv[i]->u.func);
          if (!bp) {
            internal_error("builtin not found in builtin table! (trace_pre ())");
          }
          trace_text("<");
          trace_text(bp->name);
          trace_text(">");
          break;
        }
        default:
          internal_error("bad token data type (trace_pre ())");
      }
    }
    trace_text(")");
  }
  if (debug_level & DEBUG_TRACE_CALL) {
    trace_text(" -> ???");
    trace_flush();
  }
}

void trace_post(const char *name, int id, int argc, const char *expanded) {
  if (debug_level & DEBUG_TRACE_CALL) {
    trace_header(id);
    trace_text(name);
    if (argc > 1) trace_text("(...)");
  }
  if (expanded && (debug_level & DEBUG_TRACE_EXPANSION)) {
    trace_text(" -> ");
    trace_quoted(expanded);
  }
  trace_flush();
}
