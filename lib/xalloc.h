// Allocation helpers that never return a null pointer: on exhaustion they
// end the process through xalloc_die.
#pragma once
#include <cstdarg>
#include <cstddef>

extern int exit_failure;  // status of fatal failures of the support routines

[[noreturn]] void xalloc_die();
void *xmalloc(size_t n);
void *xcalloc(size_t n, size_t size);
void *xrealloc(void *p, size_t n);
char *xstrdup(const char *s);
char *xmemdup0(const void *p, size_t n);  // copy of n bytes plus a NUL
char *xvasprintf(const char *format, va_list ap);
char *xasprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A long-lived block of n bytes, released with free. Blocks of 2 MiB and
// more are aligned for huge pages and ask for them, so that filling one
// costs one page fault where the system has them enabled.
void *xalloc_block(size_t n);
inline constexpr size_t HUGE_BLOCK = size_t{2} << 20;
