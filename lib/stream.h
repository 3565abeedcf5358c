// Stream helpers: opening files away from descriptors 0-2, close-on-exec,
// checked closing, and checked formatted output.
#pragma once
#include <cstdio>

FILE *fopen_safer(const char *name, const char *mode);
int mkstemp_safer(char *templ);
int dup_safer(int fd);  // duplicate onto the lowest free descriptor above 2
int close_stream(FILE *stream);  // fclose_stream, failing on any earlier error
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
void xfprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
void xvfprintf(FILE *stream, const char *format, va_list ap);

// Exit handlers: close standard input (leaving a seekable one positioned
// after the last byte consumed), then standard output and standard error.
void close_stdin();
void close_stdout();
