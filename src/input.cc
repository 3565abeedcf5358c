// The input stack (files, pushed-back text, builtin references, and the
// wrap-up text saved by qzwrap) with its lazy line counting, and the bytes
// its top holds in memory for the fast paths of the scanner and the
// expansion loop. The scanner that cuts it into tokens is scanner.cc.
#include "src/input_stack.h"

#include <cerrno>

const char *current_file = "";
int current_line;

static obstack *current_input;  // entries of the input stack and their texts
input_source *isp;              // top of the input stack
static obstack *wrapup_stack;   // entries and texts saved for the next pass
static input_source *wsp;       // top of the wrap-up stack
static input_source *next;      // string entry being built, not yet pushed
static obstack file_names;      // every file name, kept to the end
bool input_change;
bool start_of_input_line;

int ref_sources;  // SOURCE_REF entries on the input stack

// References appended to the pending expansion.
static piece_list pending_refs;

// The pending expansion is abandoned: its references go. Out of line, so
// that the loop popping entries keeps no register for it.
static void __attribute__((noinline)) drop_pending_refs() { drop_pieces(&pending_refs, 0); }

void input_init() {
  current_file = "";
  current_line = 0;
  current_input = static_cast<obstack *>(xmalloc(sizeof(obstack)));
  obstack_init(current_input);
  wrapup_stack = static_cast<obstack *>(xmalloc(sizeof(obstack)));
  obstack_init(wrapup_stack);
  obstack_init(&file_names);
  isp = wsp = next = nullptr;
  start_of_input_line = false;
  scanner_init();
}

// A builtin that pushes a file or a builtin reference while its expansion
// is being built loses the text built so far.
static inline void pop_input();

// Removes exhausted pushed strings from the top, as the next read would;
// true when any was removed.
static bool drop_exhausted_strings() {
  bool dropped = false;
  while (isp && isp->kind == SOURCE_STRING && !*isp->u.s.cursor) {
    pop_input();
    dropped = true;
  }
  return dropped;
}

static void discard_string_push() {
  if (next) {
    obstack_free(current_input, next);
    next = nullptr;
    drop_pending_refs();
  }
}

static input_source *new_source(obstack *arena, source_kind kind) {
  auto *s = static_cast<input_source *>(obstack_alloc(arena, sizeof(input_source)));
  s->kind = kind;
  s->file = current_file;
  s->line = current_line;
  return s;
}

void push_file(FILE *fp, const char *title, bool close_at_end) {
  discard_string_push();
  if ((debug_level & DEBUG_TRACE_INPUT) && debug) {
    debug_message_prefix();
    xfprintf(debug, "input read from %s\n", title);
  }
  input_source *s = new_source(current_input, SOURCE_FILE);
  s->file = obstack_copy0(&file_names, title, strlen(title));
  s->line = 1;
  s->u.f.stream = fp;
  s->u.f.eof_seen = 0;
  s->u.f.close_at_end = close_at_end;
  s->u.f.outer_line_start = start_of_input_line;
  input_change = true;
  output_current_line = -1;
  s->prev = isp;
  isp = s;
}

void push_macro(builtin_function *func) {
  discard_string_push();
  input_source *s = new_source(current_input, SOURCE_MACRO);
  s->u.func = func;
  input_change = true;
  s->prev = isp;
  isp = s;
}

obstack *push_string_init() {
  if (next) {
    internal_error("recursive push_string!");
  }
  // Exhausted strings on top would be removed by the next read anyway;
  // removing them first keeps a macro that ends by calling itself (a
  // loop) in constant memory instead of one entry per round.
  drop_exhausted_strings();
  next = new_source(current_input, SOURCE_STRING);
  next->u.s.owned = nullptr;
  return current_input;
}

void expansion_append_ref(obstack *obs, arg_ref *ref) {
  if (!next || obs != current_input) {
    // Not the pending expansion: the reference's text goes in.
    grow_ref(obs, ref);
    ref_release(ref);
    return;
  }
  grow_ref_piece(obs, &pending_refs, ref);
}

void expansion_grow_value(obstack *obs, const token_value *v) {
  if (!next || obs != current_input)
    grow_value(obs, v);
  else
    grow_value_pieces(obs, &pending_refs, v);
}

size_t pending_expansion_length() {
  if (!next) return 0;
  return pieces_text_length(obstack_base(current_input), obstack_object_size(current_input), &pending_refs);
}

char *pending_expansion_text() {
  if (!next || !pieces_since(&pending_refs, 0)) return nullptr;
  return pieces_text(obstack_base(current_input), obstack_object_size(current_input), &pending_refs, nullptr);
}

// Links a string entry for text..end (a NUL at end) on top of the stack.
static inline void link_string(input_source *s, char *text, char *end) {
  s->u.s.cursor = text;
  s->u.s.end = end;
  s->u.s.owned = nullptr;
  s->prev = isp;
  isp = s;
}

// An expansion holding references is pushed as its pieces: the entry made
// by push_string_init (allocated before the text) reads the last stretch
// of text and lies lowest, so that every entry is above those allocated
// before it and leaves the arena last in, first out.
static void __attribute__((noinline)) push_pieces(char *text, size_t len) {
  input_source *bottom = next;
  const piece_list *p = &pending_refs;
  int n = piece_count(p);
  link_string(bottom, text + piece_offset(p, n - 1) + 1, text + len);
  for (int i = n - 1; i >= 0; i--) {
    auto *r = static_cast<input_source *>(obstack_alloc(current_input, sizeof(input_source)));
    r->kind = SOURCE_REF;
    r->file = bottom->file;
    r->line = bottom->line;
    r->u.ref = piece_ref(p, i);
    r->prev = isp;
    isp = r;
    ref_sources++;
    size_t start = i ? piece_offset(p, i - 1) + 1 : 0;
    if (start < piece_offset(p, i)) {
      auto *s = static_cast<input_source *>(obstack_alloc(current_input, sizeof(input_source)));
      s->kind = SOURCE_STRING;
      s->file = bottom->file;
      s->line = bottom->line;
      link_string(s, text + start, text + piece_offset(p, i));
    }
  }
  // The entries hold the references now.
  pass_pieces(&pending_refs, 0);
}

const char *push_string_finish() {
  if (!next) return nullptr;
  if (obstack_object_size(current_input) == 0) {
    obstack_free(current_input, next);
    next = nullptr;
    return nullptr;
  }
  obstack_1grow(current_input, '\0');
  size_t len = obstack_object_size(current_input) - 1;
  char *text = static_cast<char *>(obstack_finish(current_input));
  if (pieces_since(&pending_refs, 0))
    push_pieces(text, len);
  else
    link_string(next, text, text + len);
  input_change = true;
  next = nullptr;
  return text;
}

void push_wrapup(const char *text) {
  input_source *s = new_source(wrapup_stack, SOURCE_STRING);
  size_t len = strlen(text);
  s->u.s.cursor = obstack_copy0(wrapup_stack, text, len);
  s->u.s.end = s->u.s.cursor + len;
  s->u.s.owned = nullptr;
  s->prev = wsp;
  wsp = s;
}

bool pop_wrapup() {
  next = nullptr;
  drop_pending_refs();
  obstack_free(current_input, nullptr);
  free(current_input);
  current_input = nullptr;
  isp = nullptr;
  ref_sources = 0;
  if (!wsp) {
    scanner_free();
    obstack_free(&file_names, nullptr);
    obstack_free(wrapup_stack, nullptr);
    free(wrapup_stack);
    wrapup_stack = nullptr;
    return false;
  }
  current_input = wrapup_stack;
  wrapup_stack = static_cast<obstack *>(xmalloc(sizeof(obstack)));
  obstack_init(wrapup_stack);
  isp = wsp;
  wsp = nullptr;
  input_change = true;
  return true;
}

// The end of a file entry: the trace of i, the stream's close, and the
// line state of the file below.
static void __attribute__((noinline)) pop_file(input_source *prev) {
  if ((debug_level & DEBUG_TRACE_INPUT) && debug) {
    debug_message_prefix();
    if (prev)
      xfprintf(debug, "input reverted to %s, line %d\n", prev->file, prev->line);
    else
      xfprintf(debug, "input exhausted\n");
  }
  FILE *fp = isp->u.f.stream;
  if (ferror(fp)) {
    qz_error(warning_status, 0, "read error");
    if (isp->u.f.close_at_end) fclose_stream(fp);
    retcode = EXIT_FAILURE;
  } else if (isp->u.f.close_at_end && close_stream(fp) != 0) {
    qz_error(warning_status, errno, "error reading file");
    retcode = EXIT_FAILURE;
  }
  start_of_input_line = isp->u.f.outer_line_start;
  output_current_line = -1;
}

static void __attribute__((noinline)) pop_ref() {
  if (isp->u.ref) ref_release(isp->u.ref);
  ref_sources--;
}

static inline __attribute__((always_inline)) void pop_input() {
  input_source *prev = isp->prev;
  switch (isp->kind) {
    case SOURCE_STRING:
      if (isp->u.s.owned) free(isp->u.s.owned);
      break;
    case SOURCE_MACRO:
      break;
    case SOURCE_REF:
      pop_ref();
      break;
    case SOURCE_FILE:
      pop_file(prev);
      break;
    default:
      internal_error("input stack botch in pop_input ()");
  }
  obstack_free(current_input, isp);
  if (next) drop_pending_refs();
  next = nullptr;
  isp = prev;
  input_change = true;
}

int peek_input() { return peek_input_inline(); }

// Where a reference is read byte by byte, the entry becomes the text it
// stands for, in place (it keeps its location).
static void write_out_ref(input_source *s) {
  arg_ref *ref = s->u.ref;
  size_t n;
  char *text = ref_text(ref, &n);
  ref_release(ref);
  ref_sources--;
  s->kind = SOURCE_STRING;
  s->u.s.cursor = s->u.s.owned = text;
  s->u.s.end = text + n;
}

arg_ref *take_capturable_ref() {
  if (!ref_sources || (isp && isp->kind == SOURCE_STRING && *isp->u.s.cursor)) return nullptr;
  drop_exhausted_strings();
  if (!isp || isp->kind != SOURCE_REF || !ref_capturable(isp->u.ref)) return nullptr;
  // Taking the reference reads its text: the location becomes the
  // entry's, as reading its first byte would have made it.
  current_file = isp->file;
  current_line = isp->line;
  arg_ref *ref = isp->u.ref;
  isp->u.ref = nullptr;
  pop_input();
  return ref;
}

int next_char_slow() {
  for (;;) {
    if (!isp) {
      current_file = "";
      current_line = 0;
      return END_OF_INPUT;
    }
    if (input_change) {
      current_file = isp->file;
      current_line = isp->line;
      input_change = false;
    }
    switch (isp->kind) {
      case SOURCE_STRING: {
        int ch = to_uchar(*isp->u.s.cursor++);
        if (ch) return ch;
        pop_input();
        break;
      }
      case SOURCE_FILE: {
        if (start_of_input_line) {
          start_of_input_line = false;
          current_line = ++isp->line;
        }
        int ch = isp->u.f.eof_seen ? EOF : getc_unlocked(isp->u.f.stream);
        if (ch != EOF) {
          if (ch == '\n') start_of_input_line = true;
          return ch;
        }
        pop_input();
        break;
      }
      case SOURCE_MACRO:
        pop_input();
        return BUILTIN_MARK;
      case SOURCE_REF:
        write_out_ref(isp);
        break;
      default:
        internal_error("input stack botch in next_char ()");
    }
  }
}

int next_char() { return next_char_inline(); }

void init_macro_token(token_value *v) {
  if (!isp || isp->kind != SOURCE_MACRO) {
    internal_error("bad call to init_macro_token ()");
  }
  v->kind = VALUE_BUILTIN;
  v->u.func = isp->u.func;
}

// ------------------------------------------------------------ fast path
//
// The expansion loop copies most top-level text without building tokens:
// it looks at the bytes already buffered by the top source (the text of a
// pushed string, or the stdio buffer of a file) and consumes them in place.

static inline __attribute__((always_inline)) bool top_buffered(const char **begin, const char **end) {
  // The location of a new top (just pushed, or uncovered) is loaded as the
  // next read would load it.
  drop_exhausted_strings();
  if (input_change && isp) {
    current_file = isp->file;
    current_line = isp->line;
    input_change = false;
  }
  char *b, *e;
  if (!top_bytes(&b, &e)) return false;
  *begin = b;
  *end = e;
  return true;
}

bool input_buffered(const char **begin, const char **end) { return top_buffered(begin, end); }

// The number of newlines among n bytes.
static int count_newlines(const char *p, size_t n) {
  size_t count = 0;
#ifdef QZ_SSE2_SCAN
  // Sixteen byte counters at a time, summed before any can wrap.
  const __m128i newline = _mm_set1_epi8('\n');
  while (n >= 16) {
    __m128i counters = _mm_setzero_si128();
    size_t blocks = n / 16 < 255 ? n / 16 : 255;
    for (size_t i = 0; i < blocks; i++, p += 16)
      counters = _mm_sub_epi8(counters,
                              _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), newline));
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    n -= blocks * 16;
  }
#else
  // The same with the compiler's vectors; the sixteen counters are summed
  // in two words, pairs of bytes first.
  while (n >= 16) {
    byte_vector counters = {};
    size_t blocks = n / 16 < 255 ? n / 16 : 255;
    for (size_t i = 0; i < blocks; i++, p += 16) {
      byte_vector v;
      memcpy(&v, p, 16);
      counters -= reinterpret_cast<byte_vector>(v == '\n');
    }
    uint64_t w[2];
    memcpy(w, &counters, 16);
    for (uint64_t x : w) {
      x = (x & 0x00ff00ff00ff00ff) + ((x >> 8) & 0x00ff00ff00ff00ff);
      count += static_cast<size_t>((x * 0x0001000100010001) >> 48);
    }
    n -= blocks * 16;
  }
#endif
  for (; n; n--, p++) count += *p == '\n';
  return static_cast<int>(count);
}

// Consumes n of the bytes input_buffered has just handed out.
void consume_buffered(size_t n) {
  char *b = nullptr, *e = nullptr;
  top_bytes(&b, &e);
  if (isp->kind == SOURCE_STRING) {
    advance_top(b, b + n);
    return;
  }
  // Lazy line counting, as next_char does it byte by byte: a line begins
  // when the byte after a newline is read.
  isp->line += (start_of_input_line ? 1 : 0) + count_newlines(b, n - 1);
  current_line = isp->line;
  start_of_input_line = b[n - 1] == '\n';
  advance_top(b, b + n);
}

void take_argument_text(obstack *obs) {
  const char *b, *e;
  if (!top_buffered(&b, &e)) return;
  const char *p = b;
  while (p < e && arg_plain_byte[to_uchar(*p)]) p++;
  if (p == b) return;
  obstack_grow(obs, b, static_cast<size_t>(p - b));
  consume_buffered(static_cast<size_t>(p - b));
}

void skip_line() {
  const char *file = current_file;
  int line = current_line;
  int ch;
  while ((ch = next_char_inline()) != END_OF_INPUT && ch != '\n') {
  }
  if (ch == END_OF_INPUT)
    qz_error_at_line(warning_status, 0, file, line, "Warning: end of file treated as newline");
  if (file != current_file || line != current_line) input_change = true;
}
