// The input stack (files, pushed-back text, builtin references, and the
// wrap-up text saved by qzwrap) with its lazy line counting, and the token
// scanner that cuts it into tokens under the changeable delimiters.
#include "src/qz.h"

#include <cerrno>
#if defined(__SSE2__) && !defined(QZ_WORD_SCAN)
#include <emmintrin.h>
#endif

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

const char *current_file = "";
int current_line;
delimiter lquote, rquote, bcomm, ecomm;

static obstack *current_input;  // entries of the input stack and their texts
static input_source *isp;        // top of the input stack
static obstack *wrapup_stack;    // entries and texts saved for the next pass
static input_source *wsp;        // top of the wrap-up stack
static input_source *next;       // string entry being built, not yet pushed
static obstack file_names;       // every file name, kept to the end
static obstack token_stack;      // text of the current token
static void *token_bottom;
static bool input_change;
static bool start_of_input_line;

int ref_sources;  // SOURCE_REF entries on the input stack

// References appended to the pending expansion, in the order of their
// offsets, and those held by the current token.
struct piece_list {
  ref_piece *pieces;
  int count, capacity;
};
static piece_list pending_refs, token_refs;

static void add_piece(piece_list *l, size_t offset, arg_ref *ref) {
  if (l->count == l->capacity) {
    l->capacity = l->capacity ? 2 * l->capacity : 8;
    l->pieces = static_cast<ref_piece *>(xrealloc(l->pieces, static_cast<size_t>(l->capacity) * sizeof(ref_piece)));
  }
  l->pieces[l->count++] = {offset, ref};
}

static void clear_pieces(piece_list *l) {
  for (int i = 0; i < l->count; i++) ref_release(l->pieces[i].ref);
  l->count = 0;
}

static inline int to_uchar(char c) { return static_cast<unsigned char>(c); }

// Bytes that can be copied to the output as they stand at the top level:
// they start no name, quote or comment, and are not NUL.
bool plain_byte[256];
// The same inside an argument list, where parentheses and commas count.
static bool arg_plain_byte[256];
// Bytes at which the fast path may read a name: a begin-comment delimiter
// that starts with a letter takes precedence over names.
bool fast_name_start[256];

static inline bool is_name_start(int ch);

// The bytes at which block scanning stops besides NUL: the first bytes of
// the begin-quote and begin-comment delimiters (NUL for an empty one).
static unsigned char quote_stop, comment_stop;

static void update_plain_bytes() {
  quote_stop = lquote.length ? static_cast<unsigned char>(lquote.text[0]) : 0;
  comment_stop = bcomm.length ? static_cast<unsigned char>(bcomm.text[0]) : 0;
  for (int c = 0; c < 256; c++) {
    fast_name_start[c] = is_name_start(c) && c != comment_stop;
    plain_byte[c] = c != 0 && !is_name_start(c) && c != quote_stop && c != comment_stop;
    arg_plain_byte[c] = plain_byte[c] && c != '(' && c != ')' && c != ',';
  }
  // Quoted arguments separated by commas read back as they stand when
  // the quotes are single distinct bytes, no delimiter starts with a
  // comma, and the left quote starts neither a name nor a comment.
  unsigned char lq = lquote.length ? static_cast<unsigned char>(lquote.text[0]) : 0;
  unsigned char rq = rquote.length ? static_cast<unsigned char>(rquote.text[0]) : 0;
  bool friendly = lquote.length == 1 && rquote.length == 1 && lq != rq && lq != ',' && rq != ',' &&
                  !is_name_start(lq) && comment_stop != lq && comment_stop != ',';
  set_ref_quotes(friendly, lq, rq);
}

static void set_delimiter(delimiter *d, const char *text) {
  free(d->text);
  d->text = xstrdup(text);
  d->length = strlen(text);
}

void input_init() {
  current_file = "";
  current_line = 0;
  current_input = static_cast<obstack *>(xmalloc(sizeof(obstack)));
  obstack_init(current_input);
  wrapup_stack = static_cast<obstack *>(xmalloc(sizeof(obstack)));
  obstack_init(wrapup_stack);
  obstack_init(&file_names);
  obstack_init(&token_stack);
  token_bottom = obstack_alloc(&token_stack, 1);
  isp = wsp = next = nullptr;
  start_of_input_line = false;
  set_delimiter(&lquote, "`");
  set_delimiter(&rquote, "'");
  set_delimiter(&bcomm, "#");
  set_delimiter(&ecomm, "\n");
  update_plain_bytes();
}

void input_mark_changed() { input_change = true; }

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
    clear_pieces(&pending_refs);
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
    qz_error(warning_status, 0, "INTERNAL ERROR: recursive push_string!");
    abort();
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
    obstack_blank(obs, static_cast<ptrdiff_t>(ref_length(ref)));
    write_ref(obstack_base(obs) + obstack_object_size(obs) - ref_length(ref), ref);
    ref_release(ref);
    return;
  }
  add_piece(&pending_refs, obstack_object_size(obs), ref);
  obstack_1grow(obs, '\0');
}

void expansion_grow_value(obstack *obs, const token_value *v) {
  if (v->kind != VALUE_COMPOSITE || !next || obs != current_input) {
    grow_value(obs, v);
    return;
  }
  const composite_text *c = v->u.comp;
  size_t base = grow_composite(obs, c);
  for (int i = 0; i < c->count; i++) add_piece(&pending_refs, base + c->pieces[i].offset, c->pieces[i].ref);
}

// The pending expansion as a composite text.
static composite_text pending_composite() {
  return {obstack_base(current_input), obstack_object_size(current_input), pending_refs.count, 0,
          pending_refs.pieces};
}

size_t pending_expansion_length() {
  if (!next) return 0;
  composite_text c = pending_composite();
  token_value v;
  v.kind = VALUE_COMPOSITE;
  v.u.comp = &c;
  return value_length(&v);
}

char *pending_expansion_text() {
  if (!next || !pending_refs.count) return nullptr;
  composite_text c = pending_composite();
  token_value v;
  v.kind = VALUE_COMPOSITE;
  v.u.comp = &c;
  size_t n = value_length(&v);
  char *text = static_cast<char *>(xmalloc(n + 1));
  *write_value(text, &v) = '\0';
  return text;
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
  ref_piece *p = pending_refs.pieces;
  int n = pending_refs.count;
  link_string(bottom, text + p[n - 1].offset + 1, text + len);
  for (int i = n - 1; i >= 0; i--) {
    auto *r = static_cast<input_source *>(obstack_alloc(current_input, sizeof(input_source)));
    r->kind = SOURCE_REF;
    r->file = bottom->file;
    r->line = bottom->line;
    r->u.ref = p[i].ref;
    r->prev = isp;
    isp = r;
    ref_sources++;
    size_t start = i ? p[i - 1].offset + 1 : 0;
    if (start < p[i].offset) {
      auto *s = static_cast<input_source *>(obstack_alloc(current_input, sizeof(input_source)));
      s->kind = SOURCE_STRING;
      s->file = bottom->file;
      s->line = bottom->line;
      link_string(s, text + start, text + p[i].offset);
    }
  }
  pending_refs.count = 0;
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
  if (pending_refs.count)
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
  clear_pieces(&pending_refs);
  obstack_free(current_input, nullptr);
  free(current_input);
  current_input = nullptr;
  isp = nullptr;
  ref_sources = 0;
  if (!wsp) {
    obstack_free(&token_stack, nullptr);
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
      qz_error(warning_status, 0, "INTERNAL ERROR: input stack botch in pop_input ()");
      abort();
  }
  obstack_free(current_input, isp);
  if (next) clear_pieces(&pending_refs);
  next = nullptr;
  isp = prev;
  input_change = true;
}

int peek_input() {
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
        return s->u.ref->lq;  // the text of a reference opens with a quote
      default:
        qz_error(warning_status, 0, "INTERNAL ERROR: input stack botch in peek_input ()");
        abort();
    }
  }
  return END_OF_INPUT;
}

// Where a reference is read byte by byte, the entry becomes the text it
// stands for, in place (it keeps its location).
static void write_out_ref(input_source *s) {
  arg_ref *ref = s->u.ref;
  size_t n = ref_length(ref);
  char *text = static_cast<char *>(xmalloc(n + 1));
  *write_ref(text, ref) = '\0';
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

static int next_char_slow() {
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
        qz_error(warning_status, 0, "INTERNAL ERROR: input stack botch in next_char ()");
        abort();
    }
  }
}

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

int next_char() { return next_char_inline(); }

void init_macro_token(token_value *v) {
  if (!isp || isp->kind != SOURCE_MACRO) {
    qz_error(warning_status, 0, "INTERNAL ERROR: bad call to init_macro_token ()");
    abort();
  }
  v->kind = VALUE_BUILTIN;
  v->u.func = isp->u.func;
}

// ------------------------------------------------------------ fast path
//
// The expansion loop copies most top-level text without building tokens:
// it looks at the bytes already buffered by the top source (the text of a
// pushed string, or the stdio buffer of a file) and consumes them in place.

bool input_buffered(const char **begin, const char **end) {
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

// The block scan reads 16 bytes at a time with SSE2 where the compiler
// targets it, and 8 bytes in a 64-bit word elsewhere.
#if defined(__SSE2__) && !defined(QZ_WORD_SCAN)
#define QZ_SSE2_SCAN 1
#endif

// Bit i of each mask describes byte i of 64: a name byte, a byte that may
// start a name, a byte at which scanning stops.
struct block_classes {
  uint64_t name, start, stop;
};

#ifdef QZ_SSE2_SCAN

static inline void classify_16(const char *p, int shift, block_classes *k) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  // Unsigned range tests as signed compares of offset values.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                        _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                       _mm_set1_epi8(static_cast<char>(0x80 + 10)));
  const __m128i start = _mm_or_si128(letter, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
  const __m128i stop = _mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_setzero_si128()),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(quote_stop))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(comment_stop)))));
  k->start |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(start))) << shift;
  k->name |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(start, digit)))) << shift;
  k->stop |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << shift;
}

static inline void classify_64(const char *p, block_classes *k) {
  for (int i = 0; i < 4; i++) classify_16(p + 16 * i, 16 * i, k);
}
#else
// Elsewhere the compiler's generic vectors: it turns them into the
// machine's vector instructions where there are some, and into plain
// word operations where not. Each comparison gives 0xff or 0 per byte;
// the high bits of eight bytes are then gathered into a byte of the mask.
typedef unsigned char byte_vector __attribute__((vector_size(16)));
static constexpr uint64_t HIGHS = 0x8080808080808080;

// Bit i of the result: the high bit of byte i of 16, the first byte in
// the lowest bit whatever the byte order.
static inline uint64_t gather_16(byte_vector v) {
  uint64_t w[2];
  memcpy(w, &v, 16);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w[0] = __builtin_bswap64(w[0]);
  w[1] = __builtin_bswap64(w[1]);
#endif
  // The product puts the high bit of byte i at bit 56 + i, and no two
  // partial products meet there.
  constexpr uint64_t spread = 0x0002040810204081;
  return ((w[0] & HIGHS) * spread >> 56) | ((w[1] & HIGHS) * spread >> 56 << 8);
}

// The classes of 64 bytes. A class that no byte of the block is in, as
// digits and stop bytes mostly are not, costs one test.
static inline void classify_64(const char *p, block_classes *k) {
  byte_vector v[4];
  memcpy(v, p, 64);
  byte_vector any_digit = {}, any_stop = {};
  for (int i = 0; i < 4; i++) {
    const byte_vector folded = v[i] | 0x20;
    k->start |= gather_16(reinterpret_cast<byte_vector>(folded - 'a' < 26) |
                          reinterpret_cast<byte_vector>(v[i] == '_'))
                << (16 * i);
    any_digit |= reinterpret_cast<byte_vector>(v[i] - '0' < 10);
    any_stop |= reinterpret_cast<byte_vector>((v[i] == 0) | (v[i] == quote_stop) | (v[i] == comment_stop));
  }
  k->name = k->start;
  if (gather_16(any_digit))
    for (int i = 0; i < 4; i++) k->name |= gather_16(reinterpret_cast<byte_vector>(v[i] - '0' < 10)) << (16 * i);
  if (gather_16(any_stop))
    for (int i = 0; i < 4; i++)
      k->stop |= gather_16(reinterpret_cast<byte_vector>((v[i] == 0) | (v[i] == quote_stop) | (v[i] == comment_stop)))
                 << (16 * i);
}
#endif

// Skips, 64 bytes at a time, top-level text that the fast path would copy
// as it stands: bytes that start nothing and names that were never defined
// (the name filter proves it). Stops before a stop byte, before a name that
// may be defined, before a name that may go on past what was examined, and
// before the last 64 bytes, all of which the byte loop handles; p must not
// be inside a name.
const char *skip_plain_text(const char *p, const char *end) {
  while (end - p >= 64) {
    block_classes k = {0, 0, 0};
    classify_64(p, &k);
    // Only the bytes before the first stop byte count.
    const uint64_t valid = k.stop ? (k.stop & -k.stop) - 1 : ~uint64_t{0};
    const uint64_t name = k.name & valid, start = k.start & valid;
    // A name runs from the first start byte of a run of name bytes to the
    // run's end (leading digits are plain text): adding the start bits
    // carries through the run from its first start byte.
    const uint64_t in_name = (name & ~(name + start)) | start;
    uint64_t firsts = in_name & ~(in_name << 1);
    uint64_t lasts = in_name & ~(in_name >> 1);
    // A name that reaches the last valid byte may go on: stop before it.
    int limit = k.stop ? __builtin_ctzll(k.stop) : 64;
    if (limit && (in_name >> (limit - 1)) & 1) {
      limit = 63 - __builtin_clzll(firsts);
      firsts &= (uint64_t{1} << limit) - 1;
      lasts &= (uint64_t{1} << limit) - 1;
    }
    while (firsts) {
      const int first = __builtin_ctzll(firsts), last = __builtin_ctzll(lasts);
      if (name_may_be_defined(p + first, static_cast<size_t>(last - first + 1))) return p + first;
      firsts &= firsts - 1;
      lasts &= lasts - 1;
    }
    if (limit == 0) return p;
    p += limit;
    if (k.stop) return p;
  }
  return p;
}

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
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), newline));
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
  if (!input_buffered(&b, &e)) return;
  const char *p = b;
  while (p < e && arg_plain_byte[to_uchar(*p)]) p++;
  if (p == b) return;
  obstack_grow(obs, b, static_cast<size_t>(p - b));
  consume_buffered(static_cast<size_t>(p - b));
}

// ---------------------------------------------------------------- scanner

bool match_input(const char *s, bool consume) {
  if (peek_input() != to_uchar(*s)) return false;
  if (!s[1]) {
    if (consume) next_char_inline();
    return true;
  }
  next_char_inline();
  size_t n = 1;
  bool result = false;
  while (s[n] && peek_input() == to_uchar(s[n])) {
    next_char_inline();
    n++;
  }
  if (!s[n]) {
    if (consume) return true;
    result = true;
  }
  obstack *h = push_string_init();
  obstack_grow(h, s, n);
  push_string_finish();
  return result;
}

// Does delimiter d start at the character ch just consumed?
static inline bool delim_starts(const delimiter &d, int ch) {
  return ch != 0 && ch == to_uchar(d.text[0]) && (d.length == 1 || match_input(d.text + 1, true));
}

static inline bool is_name_start(int ch) { return ch < 256 && is_name_start_byte(static_cast<unsigned char>(ch)); }
static inline bool is_name_char(int ch) { return ch < 256 && is_name_byte(static_cast<unsigned char>(ch)); }

// Copies text of the top string entry into the token while no quote byte is
// met; returns true when the fast path completed the string.
static bool quoted_fast_path(int *quote_level) {
  if (!isp || isp->kind != SOURCE_STRING || !*isp->u.s.cursor) return false;
  char *start = isp->u.s.cursor;
  const char lq = lquote.text[0], rq = rquote.text[0];
  if (lquote.length == 1 && rquote.length == 1) {
    char *p = start;
    for (;;) {
      char c = *p;
      if (!c) {
        obstack_grow(&token_stack, start, static_cast<size_t>(p - start));
        isp->u.s.cursor = p;
        return false;
      }
      if (c == rq) {
        if (--*quote_level == 0) {
          obstack_grow(&token_stack, start, static_cast<size_t>(p - start));
          isp->u.s.cursor = p + 1;
          return true;
        }
      } else if (c == lq) {
        ++*quote_level;
      }
      p++;
    }
  }
  char *p = start;
  while (*p && (*p != rq || !rq) && (*p != lq || !lq)) p++;
  obstack_grow(&token_stack, start, static_cast<size_t>(p - start));
  isp->u.s.cursor = p;
  return false;
}

token_kind next_token(token_value *v, int *line) {
  obstack_free(&token_stack, token_bottom);
  if (token_refs.count) clear_pieces(&token_refs);
  // A byte in memory is neither the end of input nor a builtin reference.
  char *b, *e;
  int ch;
  if (top_bytes(&b, &e) && *b) {
    ch = next_char_inline();
  } else {
    ch = peek_input();
    if (ch == END_OF_INPUT) {
      next_char_inline();
      return TK_EOF;
    }
    if (ch == BUILTIN_MARK) {
      init_macro_token(v);
      next_char_inline();
      return TK_BUILTIN_REF;
    }
    ch = next_char_inline();
  }
  const char *file = current_file;
  int start_line = current_line;
  if (line) *line = start_line;

  token_kind kind;
  if (delim_starts(bcomm, ch)) {
    obstack_grow(&token_stack, bcomm.text, bcomm.length);
    for (;;) {
      ch = next_char_inline();
      if (ch == END_OF_INPUT || ch == BUILTIN_MARK) {
        if (ch == END_OF_INPUT) qz_error_at_line(EXIT_FAILURE, 0, file, start_line, "ERROR: end of file in comment");
        continue;
      }
      if (delim_starts(ecomm, ch)) break;
      obstack_1grow(&token_stack, static_cast<char>(ch));
    }
    obstack_grow(&token_stack, ecomm.text, ecomm.length);
    kind = TK_QUOTED;
  } else if (is_name_start(ch)) {
    obstack_1grow(&token_stack, static_cast<char>(ch));
    for (;;) {
      // The rest of the name, as far as the top source has it buffered, is
      // taken in one piece (a name holds no newline, so no line counting);
      // a name that reaches the end of the buffer goes on byte by byte.
      if (top_bytes(&b, &e)) {
        char *p = b;
        while (p < e && is_name_byte(static_cast<unsigned char>(*p))) p++;
        obstack_grow(&token_stack, b, static_cast<size_t>(p - b));
        advance_top(b, p);
        if (p < e) break;
      }
      if (!is_name_char(peek_input())) break;
      obstack_1grow(&token_stack, static_cast<char>(next_char_inline()));
    }
    kind = TK_WORD;
  } else if (delim_starts(lquote, ch)) {
    int quote_level = 1;
    for (;;) {
      if (quoted_fast_path(&quote_level)) break;
      // A reference inside quotes stays one: its text is balanced, so the
      // quote level after it is the level before.
      if (ref_sources) {
        if (arg_ref *ref = take_capturable_ref()) {
          add_piece(&token_refs, obstack_object_size(&token_stack), ref);
          obstack_1grow(&token_stack, '\0');
          continue;
        }
      }
      ch = next_char_inline();
      if (ch == END_OF_INPUT)
        qz_error_at_line(EXIT_FAILURE, 0, file, start_line, "ERROR: end of file in string");
      if (ch == BUILTIN_MARK) continue;
      if (delim_starts(rquote, ch)) {
        if (--quote_level == 0) break;
        obstack_grow(&token_stack, rquote.text, rquote.length);
      } else if (delim_starts(lquote, ch)) {
        quote_level++;
        obstack_grow(&token_stack, lquote.text, lquote.length);
      } else {
        obstack_1grow(&token_stack, static_cast<char>(ch));
      }
    }
    kind = TK_QUOTED;
  } else {
    // A single character's text is a constant: no arena work.
    static char single[256][2];
    unsigned char byte = static_cast<unsigned char>(ch);
    single[byte][0] = static_cast<char>(byte);
    v->kind = VALUE_TEXT;
    v->u.text = single[byte];
    return ch == '(' ? TK_OPEN : ch == ',' ? TK_COMMA : ch == ')' ? TK_CLOSE : TK_CHAR;
  }
  size_t length = obstack_object_size(&token_stack);
  obstack_1grow(&token_stack, '\0');
  v->kind = VALUE_TEXT;
  v->u.text = static_cast<char *>(obstack_finish(&token_stack));
  if (token_refs.count) {
    // The token owns its references until the next token.
    auto *c = static_cast<composite_text *>(obstack_alloc(&token_stack, sizeof(composite_text)));
    c->text = v->u.text;
    c->length = length;
    c->count = token_refs.count;
    c->pieces = token_refs.pieces;
    c->depth = pieces_depth(c->pieces, c->count);
    v->kind = VALUE_COMPOSITE;
    v->u.comp = c;
  }
  return kind;
}

token_kind peek_token() {
  int ch = peek_input();
  if (ch == END_OF_INPUT) return TK_EOF;
  if (ch == BUILTIN_MARK) return TK_BUILTIN_REF;
  if (ch && ch == to_uchar(bcomm.text[0]) && (bcomm.length == 1 || match_input(bcomm.text, false)))
    return TK_QUOTED;
  if (is_name_start(ch)) return TK_WORD;
  if (ch && ch == to_uchar(lquote.text[0]) && (lquote.length == 1 || match_input(lquote.text, false)))
    return TK_QUOTED;
  return ch == '(' ? TK_OPEN : ch == ')' ? TK_CLOSE : ch == ',' ? TK_COMMA : TK_CHAR;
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

void set_quotes(const char *left, const char *right) {
  if (!left) {
    left = "`";
    right = "'";
  } else if (!right || (*left && !*right)) {
    right = "'";
  }
  set_delimiter(&lquote, left);
  set_delimiter(&rquote, right);
  update_plain_bytes();
}

void set_comment(const char *begin, const char *end) {
  if (!begin) {
    begin = end = "";
  } else if (!end || (*begin && !*end)) {
    end = "\n";
  }
  set_delimiter(&bcomm, begin);
  set_delimiter(&ecomm, end);
  update_plain_bytes();
}

