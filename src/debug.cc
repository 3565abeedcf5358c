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
  if (obstack_object_size(&trace)) obstack_blank(&trace, -static_cast<ptrdiff_t>(obstack_object_size(&trace)));
  if (!text || !*text) return DEBUG_TRACE_DEFAULT;
  int level = 0;
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'a': level |= DEBUG_TRACE_ARGS; break;
      case 'e': level |= DEBUG_TRACE_EXPANSION; break;
      case 'q': level |= DEBUG_TRACE_QUOTE; break;
      case 't': level |= DEBUG_TRACE_ALL; break;
      case 'l': level |= DEBUG_TRACE_LINE; break;
      case 'f': level |= DEBUG_TRACE_FILE; break;
      case 'p': level |= DEBUG_TRACE_PATH; break;
      case 'c': level |= DEBUG_TRACE_CALL; break;
      case 'i': level |= DEBUG_TRACE_INPUT; break;
      case 'x': level |= DEBUG_TRACE_CALLID; break;
      case 'V': level |= DEBUG_TRACE_VERBOSE; break;
      default: return -1;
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
      out_stat.st_ino == debug_stat.st_ino && out_stat.st_dev == debug_stat.st_dev &&
      out_stat.st_ino != 0) {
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
  if (lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 && fflush(stdin) == 0)
    fseeko(stdin, 0, SEEK_CUR);
}

void debug_message_prefix() {
  xfprintf(debug, "qzdebug:");
  if (current_line) {
    if (debug_level & DEBUG_TRACE_FILE) xfprintf(debug, "%s:", current_file);
    if (debug_level & DEBUG_TRACE_LINE) xfprintf(debug, "%d:", current_line);
  }
  putc(' ', debug);
}

// Trace lines of macro calls; filled in with the trace output.
void trace_prepre(const char *, int) {}
void trace_pre(const char *, int, int, token_value **) {}
void trace_post(const char *, int, int, token_value **, const char *) {}
