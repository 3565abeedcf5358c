// Checked allocation: every allocation of the program goes through here so
// that running out of memory ends the process with one message.
#include "lib/xalloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "lib/error.h"

int exit_failure = 1;

void xalloc_die() {
  error(exit_failure, 0, "%s", "memory exhausted");
  abort();  // not reached: error exits
}

// The containers of the standard library allocate through operator new:
// when that fails, the process ends the same way.
namespace {
const std::new_handler installed = std::set_new_handler(xalloc_die);
}

void *xmalloc(size_t n) {
  void *p = malloc(n ? n : 1);
  if (!p) xalloc_die();
  return p;
}

void *xcalloc(size_t n, size_t size) {
  void *p = calloc(n ? n : 1, size ? size : 1);
  if (!p) xalloc_die();
  return p;
}

void *xrealloc(void *p, size_t n) {
  p = realloc(p, n ? n : 1);
  if (!p) xalloc_die();
  return p;
}

char *xstrdup(const char *s) { return xmemdup0(s, strlen(s)); }

char *xmemdup0(const void *p, size_t n) {
  char *q = static_cast<char *>(xmalloc(n + 1));
  if (n) memcpy(q, p, n);
  q[n] = '\0';
  return q;
}

char *xvasprintf(const char *format, va_list ap) {
  char *s;
  if (vasprintf(&s, format, ap) < 0) {
    if (errno == ENOMEM) xalloc_die();
    return nullptr;
  }
  return s;
}

char *xasprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *s = xvasprintf(format, ap);
  va_end(ap);
  return s;
}

void *xalloc_block(size_t n) {
  if (n < HUGE_BLOCK) return xmalloc(n);
  void *p;
  if (posix_memalign(&p, HUGE_BLOCK, n) != 0) xalloc_die();
#ifdef MADV_HUGEPAGE
  madvise(p, n, MADV_HUGEPAGE);  // only a hint: without huge pages nothing changes
#endif
  return p;
}
