// Stream helpers: opening files away from descriptors 0-2, close-on-exec,
// checked closing, and checked formatted output.
#pragma once
#include <cstddef>
#include <cstdio>

#include "config.h"
#if QZ_STDIO_READPTR
#include <stdio_ext.h>
#endif

FILE *fopen_safer(const char *name, const char *mode);
int mkstemp_safer(char *templ);
int dup_safer(int fd);            // duplicate onto the lowest free descriptor above 2
int close_stream(FILE *stream);   // fclose_stream, failing on any earlier error
int fclose_stream(FILE *stream);  // fclose, releasing a block buffer
// Gives a stream that moves bulk data a buffer of size bytes; the C library
// otherwise uses the file's block size (4 KiB here) and ignores a size
// passed without a buffer. Streams given one are closed with close_stream
// or fclose_stream.
void set_block_buffer(FILE *stream, size_t size);
inline constexpr size_t STREAM_BLOCK = 65536;  // the buffer size for bulk data
// Copies the rest of from, a regular file with nothing read ahead, to the
// file of to inside the kernel, after flushing to. Returns false when the
// kernel cannot copy between the two or a call fails: both streams are then
// where a copy through memory should go on, and that copy meets and reports
// the same failure.
bool copy_rest_in_kernel(FILE *from, FILE *to);
int set_cloexec_flag(int fd, bool enable);
size_t stream_pending(FILE *stream);  // bytes written to stream and not yet flushed

// The buffer of a stream, seen from outside. Every C library keeps it in
// its own fields, and some let a program see only part of it: where the
// build found no way to see a part, the functions below report nothing
// buffered and no room, and the callers fall back to the ordinary calls.
//
// stream_read_ahead gives the bytes read into the buffer and not yet
// consumed (sets n to their number; none when the stream is writing);
// stream_read_skip consumes n of them.
inline const char *stream_read_ahead(FILE *fp, size_t *n) {
#if QZ_STDIO_IO_FIELDS
  *n = static_cast<size_t>(fp->_IO_read_end - fp->_IO_read_ptr);
  return fp->_IO_read_ptr;
#elif QZ_STDIO_P_FIELDS
  *n = fp->_r > 0 ? static_cast<size_t>(fp->_r) : 0;
  return reinterpret_cast<const char *>(fp->_p);
#elif QZ_STDIO_READPTR
  const char *p = __freadptr(fp, n);
  if (!p) *n = 0;
  return p;
#else
  (void)fp;
  *n = 0;
  return nullptr;
#endif
}
inline void stream_read_skip(FILE *fp, size_t n) {
#if QZ_STDIO_IO_FIELDS
  fp->_IO_read_ptr += n;
#elif QZ_STDIO_P_FIELDS
  fp->_p += n;
  fp->_r -= static_cast<int>(n);
#elif QZ_STDIO_READPTR
  __freadptrinc(fp, n);
#else
  (void)fp;
  (void)n;
#endif
}
// Whether stream_read_ahead tells the truth: false where it can only say
// nothing, so that a caller that needs to know falls back.
inline constexpr bool STREAM_READ_AHEAD_KNOWN = QZ_STDIO_IO_FIELDS || QZ_STDIO_P_FIELDS || QZ_STDIO_READPTR;

// stream_write_room gives where the next bytes written to a fully buffered
// stream go and sets n to the room left there (none when the library does
// not show it); stream_write_skip takes n bytes of that room as written.
inline char *stream_write_room(FILE *fp, size_t *n) {
#if QZ_STDIO_IO_FIELDS
  *n = static_cast<size_t>(fp->_IO_write_end - fp->_IO_write_ptr);
  return fp->_IO_write_ptr;
#elif QZ_STDIO_P_FIELDS
  // A line-buffered or unbuffered stream keeps no room here.
  *n = fp->_w > 0 ? static_cast<size_t>(fp->_w) : 0;
  return reinterpret_cast<char *>(fp->_p);
#else
  (void)fp;
  *n = 0;
  return nullptr;
#endif
}
inline void stream_write_skip(FILE *fp, size_t n) {
#if QZ_STDIO_IO_FIELDS
  fp->_IO_write_ptr += n;
#elif QZ_STDIO_P_FIELDS
  fp->_p += n;
  fp->_w -= static_cast<int>(n);
#else
  (void)fp;
  (void)n;
#endif
}
void xfprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
void xvfprintf(FILE *stream, const char *format, va_list ap);

// Exit handlers: close standard input (leaving a seekable one positioned
// after the last byte consumed), then standard output and standard error.
void close_stdin();
void close_stdout();
