// Diagnostic line layout shared by every message of the program:
// "PROGRAM: MESSAGE[: SYSTEM TEXT]" or "PROGRAM:FILE:LINE: MESSAGE...".
#include "lib/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Points into the string passed to set_program_name, with no copy made, so that string has to stay
// alive and unchanged for as long as diagnostics can be printed. It is null until then, which is
// why the name is set before the first call to error.
const char *program_name;
// Goes up once per diagnostic, in finish, before the epilogue and any exit, so code run from
// either sees the current message counted.
int error_message_count;
bool stdout_closed;
void (*error_epilogue)();

// Keeps argv0 whole, directory included, except under a /.libs/ directory: "/usr/bin/qz" stays as
// it is, while "/src/.libs/lt-qz" becomes "qz".
void set_program_name(const char *argv0) {
  if (!argv0) {
    // Written directly because error would print program_name, which has no value yet.
    fputs("A NULL argv[0] was passed through an exec system call.\n", stderr);
    abort();
  }
  // A libtool-style wrapper runs the real binary as DIR/.libs/lt-NAME;
  // report it under NAME.
  const char *slash = strrchr(argv0, '/');
  const char *base = slash ? slash + 1 : argv0;
  // "/.libs/" is seven bytes, so the distance test keeps base - 7 from pointing before the string.
  // In "a/.libs/lt-qz" base is at index 8 and the comparison starts at index 1.
  if (slash && base - argv0 >= 7 && strncmp(base - 7, "/.libs/", 7) == 0) {
    argv0 = base;
    if (strncmp(argv0, "lt-", 3) == 0) argv0 += 3;
  }
  program_name = argv0;
}

// The texts of the system's error numbers are the program's own: C
// libraries word many of them differently, and a diagnostic reads the same
// whichever one the program was built with. A number not in the table
// takes the library's text.
static const struct {
  int errnum;
  const char *text;
} error_texts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {ENOMSG, "No message of desired type"},
    {EIDRM, "Identifier removed"},
#ifdef ENOSTR
    {ENOSTR, "Device not a stream"},
#endif
#ifdef ENODATA
    {ENODATA, "No data available"},
#endif
#ifdef ETIME
    {ETIME, "Timer expired"},
#endif
#ifdef ENOSR
    {ENOSR, "Out of streams resources"},
#endif
#ifdef ENOLINK
    {ENOLINK, "Link has been severed"},
#endif
    {EPROTO, "Protocol error"},
#ifdef EMULTIHOP
    {EMULTIHOP, "Multihop attempted"},
#endif
    {EBADMSG, "Bad message"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {EDESTADDRREQ, "Destination address required"},
    {EMSGSIZE, "Message too long"},
    {EPROTOTYPE, "Protocol wrong type for socket"},
    {ENOPROTOOPT, "Protocol not available"},
    {EPROTONOSUPPORT, "Protocol not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {ENOTSUP, "Operation not supported"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {ENETDOWN, "Network is down"},
    {ENETUNREACH, "Network is unreachable"},
    {ENETRESET, "Network dropped connection on reset"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNRESET, "Connection reset by peer"},
    {ENOBUFS, "No buffer space available"},
    {EISCONN, "Transport endpoint is already connected"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {EHOSTUNREACH, "No route to host"},
    {EALREADY, "Operation already in progress"},
    {EINPROGRESS, "Operation now in progress"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
    {ECANCELED, "Operation canceled"},
    {EOWNERDEAD, "Owner died"},
    {ENOTRECOVERABLE, "State not recoverable"},
};

// Scans the table in order and the first match wins. Two names may share one number, as EOPNOTSUPP
// and ENOTSUP do on Linux; a table accepts that where a switch would reject the duplicate case,
// and both entries carry the same text.
static const char *error_text(int errnum) {
  for (const auto &e : error_texts)
    if (e.errnum == errnum) return e.text;
  const char *s = strerror(errnum);
  return s ? s : "Unknown system error";
}

// The common tail of both routines, entered with the line still open. An errnum of 0 adds no
// system text, and a status of 0 returns to the caller.
static void finish(int status, int errnum) {
  ++error_message_count;
  if (errnum) fprintf(stderr, ": %s", error_text(errnum));
  putc('\n', stderr);
  if (error_epilogue) error_epilogue();
  fflush(stderr);
  // Uses exit, so atexit handlers run and stdio streams are flushed.
  if (status) exit(status);
}

// With the name "qz", error(0, ENOENT, "cannot open %s", "f") prints "qz: cannot open f: No such
// file or directory" and returns.
void error(int status, int errnum, const char *format, ...) {
  // Pushes out pending normal output first, so it comes before the diagnostic when both streams
  // share a destination. The flush may change errno, but errnum was passed by value and keeps the
  // caller's number.
  if (!stdout_closed) fflush(stdout);
  fprintf(stderr, "%s: ", program_name);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  finish(status, errnum);
}

void error_at_line(int status, int errnum, const char *file, unsigned line, const char *format, ...) {
  if (!stdout_closed) fflush(stdout);
  // A null file means no location is known: line is ignored and the output has the same form as
  // that of error.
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
