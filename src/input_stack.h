// What input.cc and scanner.cc share. input.cc owns the input stack: its
// entries, its top and the flags of its location and line counting. The
// scanner reads and advances it through the inline routines here (a byte
// in memory must cost no call) and the entry points in qz.h; outside them
// it moves only the cursor of a pushed text it copies from in one piece. scanner.cc
// owns the delimiters, the byte classes built from them and the token
// arena.
#ifndef QZ_SRC_INPUT_STACK_H
#define QZ_SRC_INPUT_STACK_H

#include "src/args.h"

// The block scan and the line count read 16 bytes at a time with SSE2
// where the compiler targets it, and in the compiler's generic vectors
// elsewhere.
#if defined(__SSE2__) && !defined(QZ_WORD_SCAN)
#define QZ_SSE2_SCAN 1
#include <emmintrin.h>
#else
typedef unsigned char byte_vector __attribute__((vector_size(16)));
#endif

// ------------------------------------------------ the input stack (input.cc)

struct input_source {
  input_source *prev;
  source_kind kind;
  const char *file;  // points into file_names (or a constant "")
  int line;
  union {
    struct {
      char *cursor;  // next character; a NUL ends the text
      char *end;     // the terminating NUL as pushed
      char *owned;   // the text, when the entry owns it (a written-out reference)
    } s;
    struct {
      FILE *stream;
      unsigned eof_seen : 1;
      unsigned close_at_end : 1;
      unsigned outer_line_start : 1;
    } f;
    builtin_function *func;
    arg_ref *ref;  // SOURCE_REF: the text of `$@' it stands for
  } u;
};

extern input_source *isp;         // top of the input stack
extern bool input_change;         // the location must be loaded from the top
extern bool start_of_input_line;  // a file's next byte begins a line

static inline int to_uchar(char c) { return static_cast<unsigned char>(c); }

// The next byte the slow way: a new location, the end of an entry, a file
// byte that begins a line, a builtin reference.
int next_char_slow();

// The bytes the top source holds in memory: the rest of a pushed text, or
// what stdio has buffered of a file. Only when no location reload is due.
static inline bool top_bytes(char **begin, char **end) {
  if (!isp || input_change) return false;
  if (isp->kind == SOURCE_STRING) {
    *begin = isp->u.s.cursor;
    *end = isp->u.s.end;
  } else if (isp->kind == SOURCE_FILE && !isp->u.f.eof_seen) {
    size_t ahead;
    *begin = const_cast<char *>(stream_read_ahead(isp->u.f.stream, &ahead));
    *end = *begin + ahead;
  } else {
    return false;
  }
  return *begin < *end;
}

// Moves the top source's read position from b, where top_bytes put it,
// to p.
static inline void advance_top(char *b, char *p) {
  if (isp->kind == SOURCE_STRING)
    isp->u.s.cursor = p;
  else
    stream_read_skip(isp->u.f.stream, static_cast<size_t>(p - b));
}

// A byte in memory costs a pointer test and an increment; a file byte
// that starts a new line, and every other case, go the slow way.
static inline int next_char_inline() {
  char *b, *e;
  if (top_bytes(&b, &e) && *b && !(isp->kind == SOURCE_FILE && start_of_input_line)) {
    int ch = to_uchar(*b);
    advance_top(b, b + 1);
    if (ch == '\n' && isp->kind == SOURCE_FILE) start_of_input_line = true;
    return ch;
  }
  return next_char_slow();
}

// The next byte without reading it, as peek_input: inline, for the
// scanner's lookahead.
static inline int peek_input_inline() {
  for (input_source *s = isp; s; s = s->prev) {
    switch (s->kind) {
      case SOURCE_STRING:
        if (*s->u.s.cursor) return to_uchar(*s->u.s.cursor);
        break;
      case SOURCE_FILE: {
        FILE *fp = s->u.f.stream;
        // A byte already buffered is looked at in place; otherwise one byte
        // is read and given back.
        size_t ahead;
        if (const char *p = stream_read_ahead(fp, &ahead); ahead) return to_uchar(*p);
        int ch = getc_unlocked(fp);
        if (ch != EOF) {
          ungetc(ch, fp);
          return ch;
        }
        s->u.f.eof_seen = 1;
        break;
      }
      case SOURCE_MACRO:
        return BUILTIN_MARK;
      case SOURCE_REF:
        return ref_first_byte(s->u.ref);
      default:
        internal_error("input stack botch in peek_input ()");
    }
  }
  return END_OF_INPUT;
}

// ---------------------------------------------------- the scanner (scanner.cc)

// Sets the default delimiters and the token arena up; frees the arena at
// the end of the last pass.
void scanner_init();
void scanner_free();
// The byte class of an argument list (plain_byte without parentheses and
// commas).
extern bool arg_plain_byte[256];

#endif
