// Diagnostic line layout shared by every message of the program:
// "PROGRAM: MESSAGE[: SYSTEM TEXT]" or "PROGRAM:FILE:LINE: MESSAGE...".
#include "lib/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *program_name;
int error_message_count;
bool stdout_closed;
void (*error_epilogue)();

void set_program_name(const char *argv0) {
  if (!argv0) {
    fputs("A NULL argv[0] was passed through an exec system call.\n", stderr);
    abort();
  }
  // A libtool-style wrapper runs the real binary as DIR/.libs/lt-NAME;
  // report it under NAME.
  const char *slash = strrchr(argv0, '/');
  const char *base = slash ? slash + 1 : argv0;
  if (slash && base - argv0 >= 7 && strncmp(base - 7, "/.libs/", 7) == 0) {
    argv0 = base;
    if (strncmp(argv0, "lt-", 3) == 0) argv0 += 3;
  }
  program_name = argv0;
}

static void finish(int status, int errnum) {
  ++error_message_count;
  if (errnum) {
    const char *s = strerror(errnum);
    fprintf(stderr, ": %s", s ? s : "Unknown system error");
  }
  putc('\n', stderr);
  if (error_epilogue) error_epilogue();
  fflush(stderr);
  if (status) exit(status);
}

void error(int status, int errnum, const char *format, ...) {
  if (!stdout_closed) fflush(stdout);
  fprintf(stderr, "%s: ", program_name);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  finish(status, errnum);
}

void error_at_line(int status, int errnum, const char *file, unsigned line,
                   const char *format, ...) {
  if (!stdout_closed) fflush(stdout);
  if (file)
    fprintf(stderr, "%s:%s:%u: ", program_name, file, line);
  else
    fprintf(stderr, "%s: ", program_name);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  finish(status, errnum);
}
