// The token scanner: cuts the input stack into tokens under the current
// quote and comment delimiters, which it owns with the byte classes built
// from them, and the block scan that lets the expansion loop copy plain
// text without tokens. The input stack itself, and the bytes it has
// buffered, are input.cc's.
#include "src/input_stack.h"

delimiter lquote, rquote, bcomm, ecomm;

static obstack token_stack;  // text of the current token
static void *token_bottom;
static piece_list token_refs;            // references met in the quoted string being read
static composite_text *token_composite;  // the current token, when it holds references

static inline bool is_name_start(int ch) {
  return ch < 256 && is_name_start_byte(static_cast<unsigned char>(ch));
}
static inline bool is_name_char(int ch) { return ch < 256 && is_name_byte(static_cast<unsigned char>(ch)); }

// ------------------------------------------------------------ byte classes

// Bytes that can be copied to the output as they stand at the top level:
// they start no name, quote or comment, and are not NUL.
bool plain_byte[256];
// The same inside an argument list, where parentheses and commas count.
bool arg_plain_byte[256];
// Bytes at which the fast path may read a name: a begin-comment delimiter
// that starts with a letter takes precedence over names.
bool fast_name_start[256];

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
  bool read_back = lquote.length == 1 && rquote.length == 1 && lq != rq && lq != ',' && rq != ',' &&
                   !is_name_start(lq) && comment_stop != lq && comment_stop != ',';
  set_ref_quotes(read_back, lq, rq);
}

static void set_delimiter(delimiter *d, const char *text) {
  free(d->text);
  d->text = xstrdup(text);
  d->length = strlen(text);
}

void scanner_init() {
  obstack_init(&token_stack);
  token_bottom = obstack_alloc(&token_stack, 1);
  set_delimiter(&lquote, "`");
  set_delimiter(&rquote, "'");
  set_delimiter(&bcomm, "#");
  set_delimiter(&ecomm, "\n");
  update_plain_bytes();
}

void scanner_free() {
  if (token_composite) release_composite(token_composite);
  token_composite = nullptr;
  obstack_free(&token_stack, nullptr);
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

// -------------------------------------------------------------- block scan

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
  const __m128i stop =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(quote_stop))),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(comment_stop)))));
  k->start |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(start))) << shift;
  k->name |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(start, digit))))
             << shift;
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
    for (int i = 0; i < 4; i++)
      k->name |= gather_16(reinterpret_cast<byte_vector>(v[i] - '0' < 10)) << (16 * i);
  if (gather_16(any_stop))
    for (int i = 0; i < 4; i++)
      k->stop |= gather_16(reinterpret_cast<byte_vector>((v[i] == 0) | (v[i] == quote_stop) |
                                                         (v[i] == comment_stop)))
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

// ----------------------------------------------------------------- tokens

bool match_input(const char *s, bool consume) {
  if (peek_input_inline() != to_uchar(*s)) return false;
  if (!s[1]) {
    if (consume) next_char_inline();
    return true;
  }
  next_char_inline();
  size_t n = 1;
  bool result = false;
  while (s[n] && peek_input_inline() == to_uchar(s[n])) {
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
  if (token_composite) {
    release_composite(token_composite);
    token_composite = nullptr;
  }
  obstack_free(&token_stack, token_bottom);
  // A byte in memory is neither the end of input nor a builtin reference.
  char *b, *e;
  int ch;
  if (top_bytes(&b, &e) && *b) {
    ch = next_char_inline();
  } else {
    ch = peek_input_inline();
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
        if (ch == END_OF_INPUT)
          qz_error_at_line(EXIT_FAILURE, 0, file, start_line, "ERROR: end of file in comment");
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
      if (!is_name_char(peek_input_inline())) break;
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
          grow_ref_piece(&token_stack, &token_refs, ref);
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
  if (pieces_since(&token_refs, 0)) {
    // The token owns its references until the next token.
    token_composite = take_composite(&token_stack, v->u.text, length, &token_refs, 0);
    v->kind = VALUE_COMPOSITE;
    v->u.comp = token_composite;
  }
  return kind;
}

token_kind peek_token() {
  int ch = peek_input_inline();
  if (ch == END_OF_INPUT) return TK_EOF;
  if (ch == BUILTIN_MARK) return TK_BUILTIN_REF;
  if (ch && ch == to_uchar(bcomm.text[0]) && (bcomm.length == 1 || match_input(bcomm.text, false)))
    return TK_QUOTED;
  if (is_name_start(ch)) return TK_WORD;
  if (ch && ch == to_uchar(lquote.text[0]) && (lquote.length == 1 || match_input(lquote.text, false)))
    return TK_QUOTED;
  return ch == '(' ? TK_OPEN : ch == ')' ? TK_CLOSE : ch == ',' ? TK_COMMA : TK_CHAR;
}
