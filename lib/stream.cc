// Stream helpers used wherever the program opens, writes or closes a file:
// descriptors never land on 0-2, write errors surface at close, and the
// standard streams are closed with their errors checked at exit.
#include "lib/stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include "lib/error.h"
#include "lib/xalloc.h"

int dup_safer(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

FILE *fopen_safer(const char *name, const char *mode) {
  FILE *fp = fopen(name, mode);
  if (!fp) return nullptr;
  int fd = fileno(fp);
  if (fd < 0 || fd > 2) return fp;
  // The copy keeps the close-on-exec flag that the mode's "e" asked for.
  int nfd = fcntl(fd, strchr(mode, 'e') ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
  int saved = errno;
  fclose(fp);
  if (nfd < 0) {
    errno = saved;
    return nullptr;
  }
  fp = fdopen(nfd, mode);
  if (!fp) {
    saved = errno;
    close(nfd);
    errno = saved;
  }
  return fp;
}

int mkstemp_safer(char *templ) {
  int fd = mkstemp(templ);
  if (fd < 0 || fd > 2) return fd;
  int nfd = fcntl(fd, F_DUPFD, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return nfd;
}

// Buffers handed to streams by set_block_buffer, each allocated together
// with its list node; close_stream frees a stream's buffer after fclose.
struct block_buffer {
  block_buffer *next;
  FILE *stream;
  char bytes[];
};
static block_buffer *block_buffers;

void set_block_buffer(FILE *stream, size_t size) {
  auto *b = static_cast<block_buffer *>(xmalloc(sizeof(block_buffer) + size));
  if (setvbuf(stream, b->bytes, _IOFBF, size) != 0) {
    free(b);
    return;
  }
  b->stream = stream;
  b->next = block_buffers;
  block_buffers = b;
}

static void release_block_buffer(FILE *stream) {
  for (block_buffer **link = &block_buffers; *link; link = &(*link)->next)
    if ((*link)->stream == stream) {
      block_buffer *b = *link;
      *link = b->next;
      free(b);
      return;
    }
}

int fclose_stream(FILE *stream) {
  int result = fclose(stream);
  int saved = errno;
  release_block_buffer(stream);
  errno = saved;
  return result;
}

#ifdef __linux__
static const off_t KERNEL_COPY_MINIMUM = 65536;

// A library that caches a stream's file offset is made to ask the system
// again.
static void stream_offset_moved(FILE *stream) {
#if QZ_STDIO_IO_FIELDS
  stream->_offset = -1;
#else
  (void)stream;
#endif
}
#endif

bool copy_rest_in_kernel(FILE *from, FILE *to) {
#ifdef __linux__
  // A file copied onto itself (undivert of the file standard output goes
  // to) is left to the copy through memory, which behaves as it always did.
  // A small file goes through memory too: one read costs fewer system
  // calls than flushing the output and copying in the kernel.
  struct stat st, to_st;
  size_t ahead;
  stream_read_ahead(from, &ahead);
  if (!STREAM_READ_AHEAD_KNOWN || ahead || fstat(fileno(from), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < KERNEL_COPY_MINIMUM || fstat(fileno(to), &to_st) != 0 ||
      (st.st_dev == to_st.st_dev && st.st_ino == to_st.st_ino) || fflush(to) != 0)
    return false;
  ssize_t n;
  while ((n = sendfile(fileno(to), fileno(from), nullptr, size_t{1} << 30)) > 0) {
  }
  // The descriptors' offsets moved behind the streams' backs: the library
  // that caches them is made to ask the system again.
  stream_offset_moved(from);
  stream_offset_moved(to);
  return n == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

size_t stream_pending(FILE *stream) {
#if QZ_STDIO_IO_FIELDS
  return static_cast<size_t>(stream->_IO_write_ptr - stream->_IO_write_base);
#elif QZ_STDIO_P_FIELDS
  // Bytes sit in the buffer only while the stream is writing.
  return stream->_flags & __SWR ? static_cast<size_t>(stream->_p - stream->_bf._base) : 0;
#elif QZ_STDIO_READPTR
  return __fpending(stream);
#else
  (void)stream;
  return 1;  // unknown: a failure to close is always reported
#endif
}

int close_stream(FILE *stream) {
  const bool some_pending = stream_pending(stream) != 0;
  const bool prev_fail = ferror(stream) != 0;
  const bool fclose_fail = fclose_stream(stream) != 0;
  if (prev_fail || (fclose_fail && (some_pending || errno != EBADF))) {
    if (!fclose_fail) errno = 0;
    return -1;
  }
  return 0;
}

int set_cloexec_flag(int fd, bool enable) {
  int flags = fcntl(fd, F_GETFD, 0);
  if (flags < 0) return -1;
  int nflags = enable ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC;
  if (flags == nflags || fcntl(fd, F_SETFD, nflags) != -1) return 0;
  return -1;
}

void xvfprintf(FILE *stream, const char *format, va_list ap) {
  if (vfprintf(stream, format, ap) < 0 && !ferror(stream))
    error(exit_failure, errno, "cannot perform formatted output");
}

void xfprintf(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  xvfprintf(stream, format, ap);
  va_end(ap);
}

void close_stdout() {
  stdout_closed = true;
  if (close_stream(stdout) != 0) {
    int e = errno;
    error(0, e, "write error");
    _exit(exit_failure);
  }
  if (close_stream(stderr) != 0) _exit(exit_failure);
}

void close_stdin() {
  bool fail = false;
  // Give back what stdio read ahead, so a parent sharing the descriptor
  // continues right after the last byte this process consumed.
  size_t ahead;
  stream_read_ahead(stdin, &ahead);
  if ((ahead || !STREAM_READ_AHEAD_KNOWN) && lseek(0, 0, SEEK_CUR) != -1 && fflush(stdin) != 0) fail = true;
  if (close_stream(stdin) != 0) fail = true;
  if (fail) error(0, errno, "error closing file");
  close_stdout();
  if (fail) _exit(exit_failure);
}
