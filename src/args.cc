// Arguments passed on by reference: the blocks that keep a call's
// arguments alive for the references to them, the references that stand
// for the text of `$@', texts that hold references, and the test that lets
// the scanner take a reference whole, and the lists of pieces and runs
// that texts and calls being built keep them in. Whatever reads a
// reference as text gets exactly the bytes `$@' would have produced when
// it was made. The records are in args.h.
#include "src/args.h"

#include <cstdint>

// Whether the current quotes allow references at all (set_ref_quotes).
static bool refs_enabled;
static unsigned char ref_lq, ref_rq;

// References nest (a quoted `$@' among the arguments of the next `$@');
// past this depth `$@' is written out as text, which bounds the recursion
// of every routine here.
static constexpr int max_ref_depth = 32;

// References are made and taken only under single-byte quotes that the
// scanner reads back as they stand: distinct, not a comma, the left one
// not starting a name or a comment. The caller (the scanner) decides that.
void set_ref_quotes(bool enabled, unsigned char lq, unsigned char rq) {
  refs_enabled = enabled;
  ref_lq = lq;
  ref_rq = rq;
}

static inline void ref_hold(arg_ref *ref) { ref->refs++; }
static inline void block_hold(arg_block *b) { b->refs++; }

static inline unsigned quote_key(unsigned char lq, unsigned char rq) {
  return 1u + (static_cast<unsigned>(lq) << 8 | rq);
}

// ------------------------------------------------------------- access

token_value *list_arg(const arg_list *args, int i) {
  int own = 0, pos = 0;
  for (int s = 0; s < args->nsegs; s++) {
    const arg_segment &seg = args->segs[s];
    int before = seg.at - own;
    if (i < pos + before) return args->own[own + (i - pos)];
    pos += before;
    own = seg.at;
    int length = seg.run.end - seg.run.begin;
    if (i < pos + length) return &seg.run.block->args[seg.run.begin + (i - pos)];
    pos += length;
  }
  return args->own[own + (i - pos)];
}

token_value *ref_arg(const arg_ref *ref, int i) {
  for (int s = 0; s < ref->nsegs; s++) {
    const ref_segment &seg = ref->segs[s];
    if (i < seg.end - seg.begin) return &seg.block->args[seg.begin + i];
    i -= seg.end - seg.begin;
  }
  return nullptr;
}

arg_block *ref_last_arg(const arg_ref *ref, int *index) {
  const ref_segment &last = ref->segs[ref->nsegs - 1];
  *index = last.end - 1;
  block_hold(last.block);
  return last.block;
}

// ------------------------------------------------------------- lifetime

void release_composite(const composite_text *c) {
  for (int i = 0; i < c->count; i++) ref_release(c->pieces[i].ref);
}

void release_values(token_value **values, int n) {
  for (int i = 0; i < n; i++)
    if (values[i]->kind == VALUE_COMPOSITE) release_composite(values[i]->u.comp);
}

static int pieces_depth(const ref_piece *pieces, int count) {
  int depth = 0;
  for (int i = 0; i < count; i++)
    if (pieces[i].ref->depth > depth) depth = pieces[i].ref->depth;
  return depth;
}

void block_release(arg_block *b) {
  if (--b->refs > 0) return;
  for (int i = 0; i < b->count; i++)
    if (b->args[i].kind == VALUE_COMPOSITE) release_composite(b->args[i].u.comp);
  free(b->next_unbalanced);
  free(b);
}

void ref_release(arg_ref *ref) {
  if (--ref->refs > 0) return;
  for (int s = 0; s < ref->nsegs; s++) block_release(ref->segs[s].block);
  free(ref);
}

// A composite text is its header with the pieces right after it.
static size_t composite_size(int count) {
  return sizeof(composite_text) + static_cast<size_t>(count) * sizeof(ref_piece);
}

// The one place a composite text is made, in memory of
// composite_size(count) bytes: over length bytes at text, with a copy of
// the count pieces at pieces. The caller sees to the holds.
static composite_text *fill_composite(void *memory, char *text, size_t length, const ref_piece *pieces,
                                      int count) {
  auto *c = static_cast<composite_text *>(memory);
  c->pieces = reinterpret_cast<ref_piece *>(c + 1);
  memcpy(c->pieces, pieces, static_cast<size_t>(count) * sizeof(ref_piece));
  c->text = text;
  c->length = length;
  c->count = count;
  c->depth = pieces_depth(c->pieces, count);
  return c;
}

static inline size_t align_up(size_t n) {
  constexpr size_t a = alignof(std::max_align_t);
  return (n + a - 1) & ~(a - 1);
}

// Copies a call's own records into one allocation: the block header, the
// values, then each text (and the pieces of a composite one).
static arg_block *block_from_own(token_value **own, int n) {
  size_t size = align_up(sizeof(arg_block) + static_cast<size_t>(n) * sizeof(token_value));
  for (int i = 0; i < n; i++) {
    const token_value *v = own[i];
    if (v->kind == VALUE_COMPOSITE)
      size += align_up(composite_size(v->u.comp->count)) + align_up(v->u.comp->length + 1);
    else
      size += align_up((v->kind == VALUE_TEXT ? strlen(v->u.text) : 0) + 1);
  }
  char *memory = static_cast<char *>(xmalloc(size));
  auto *b = reinterpret_cast<arg_block *>(memory);
  b->refs = 1;
  b->count = n;
  b->depth = 0;
  b->balance_key = 0;
  b->next_unbalanced = nullptr;
  b->args = reinterpret_cast<token_value *>(memory + sizeof(arg_block));
  char *p = memory + align_up(sizeof(arg_block) + static_cast<size_t>(n) * sizeof(token_value));
  for (int i = 0; i < n; i++) {
    const token_value *v = own[i];
    token_value *copy = &b->args[i];
    if (v->kind == VALUE_COMPOSITE) {
      const composite_text *c = v->u.comp;
      char *text = p + align_up(composite_size(c->count));
      memcpy(text, c->text, c->length + 1);
      composite_text *cc = fill_composite(p, text, c->length, c->pieces, c->count);
      for (int k = 0; k < c->count; k++) ref_hold(cc->pieces[k].ref);
      p = text + align_up(c->length + 1);
      copy->kind = VALUE_COMPOSITE;
      copy->u.comp = cc;
      if (cc->depth > b->depth) b->depth = cc->depth;
    } else {
      // Builtin references never reach a block: the callers' arguments
      // are texts. An unexpected one reads as the empty text, as ARG does
      // (and was counted as one byte above).
      const char *text = v->kind == VALUE_TEXT ? v->u.text : "";
      size_t length = strlen(text);
      memcpy(p, text, length + 1);
      copy->kind = VALUE_TEXT;
      copy->u.text = p;
      p += align_up(length + 1);
    }
  }
  return b;
}

// Extends the run last by arguments begin..end-1 of b where they continue
// it.
static bool extends_run(ref_segment *last, arg_block *b, int begin, int end) {
  if (last->block != b || last->end != begin) return false;
  last->end = end;
  return true;
}

arg_ref *make_arg_ref(arg_list *args, int from) {
  if (from >= args->argc || !refs_enabled) return nullptr;
  // At most one run per segment and one per stretch of own records.
  int max_segs = 2 * args->nsegs + 1;
  auto *ref =
      static_cast<arg_ref *>(xmalloc(sizeof(arg_ref) + static_cast<size_t>(max_segs) * sizeof(ref_segment)));
  ref->segs = reinterpret_cast<ref_segment *>(ref + 1);
  ref->nsegs = 0;
  ref->refs = 1;
  ref->argc = args->argc - from;
  ref->lq = ref_lq;
  ref->rq = ref_rq;
  ref->length = SIZE_MAX;
  ref->depth = 1;
  auto add = [&](arg_block *b, int begin, int end) {
    if (begin >= end || (ref->nsegs && extends_run(&ref->segs[ref->nsegs - 1], b, begin, end))) return;
    ref->segs[ref->nsegs++] = {b, begin, end};
  };
  auto own_run = [&](int own_begin, int own_end, int pos) {
    // own records own_begin..own_end-1 are arguments pos.. of the call
    int skip = from > pos ? from - pos : 0;
    if (own_begin + skip >= own_end) return;
    if (!args->own_block) args->own_block = block_from_own(args->own, args->nown);
    add(args->own_block, own_begin + skip, own_end);
  };
  int own = 0, pos = 0;
  for (int s = 0; s < args->nsegs; s++) {
    const arg_segment &seg = args->segs[s];
    own_run(own, seg.at, pos);
    pos += seg.at - own;
    own = seg.at;
    const ref_segment &run = seg.run;
    int skip = from > pos ? from - pos : 0;
    add(run.block, run.begin + (skip < run.end - run.begin ? skip : run.end - run.begin), run.end);
    pos += run.end - run.begin;
  }
  own_run(own, args->nown, pos);
  for (int s = 0; s < ref->nsegs; s++) {
    if (ref->segs[s].block->depth + 1 > ref->depth) ref->depth = ref->segs[s].block->depth + 1;
  }
  if (ref->depth > max_ref_depth) {
    free(ref);
    return nullptr;
  }
  for (int s = 0; s < ref->nsegs; s++) block_hold(ref->segs[s].block);
  return ref;
}

// ------------------------------------------------------------- text

static size_t value_length(const token_value *v);
static char *write_value(char *dst, const token_value *v);

static size_t ref_length(arg_ref *ref) {
  if (ref->length != SIZE_MAX) return ref->length;
  size_t n = static_cast<size_t>(ref->argc) * 3 - 1;  // quotes and commas
  for (int s = 0; s < ref->nsegs; s++)
    for (int i = ref->segs[s].begin; i < ref->segs[s].end; i++)
      n += value_length(&ref->segs[s].block->args[i]);
  return ref->length = n;
}

static size_t composite_length(const composite_text *c) {
  size_t n = c->length - static_cast<size_t>(c->count);
  for (int i = 0; i < c->count; i++) n += ref_length(c->pieces[i].ref);
  return n;
}

static size_t value_length(const token_value *v) {
  if (v->kind == VALUE_TEXT) return strlen(v->u.text);
  return v->kind == VALUE_COMPOSITE ? composite_length(v->u.comp) : 0;
}

static char *write_ref(char *dst, arg_ref *ref) {
  bool first = true;
  for (int s = 0; s < ref->nsegs; s++)
    for (int i = ref->segs[s].begin; i < ref->segs[s].end; i++) {
      if (!first) *dst++ = ',';
      first = false;
      *dst++ = static_cast<char>(ref->lq);
      dst = write_value(dst, &ref->segs[s].block->args[i]);
      *dst++ = static_cast<char>(ref->rq);
    }
  return dst;
}

static char *write_composite(char *dst, const composite_text *c) {
  size_t at = 0;
  for (int i = 0; i < c->count; i++) {
    size_t offset = c->pieces[i].offset;
    memcpy(dst, c->text + at, offset - at);
    dst = write_ref(dst + (offset - at), c->pieces[i].ref);
    at = offset + 1;
  }
  memcpy(dst, c->text + at, c->length - at);
  return dst + (c->length - at);
}

static char *write_value(char *dst, const token_value *v) {
  if (v->kind == VALUE_TEXT) {
    size_t n = strlen(v->u.text);
    memcpy(dst, v->u.text, n);
    return dst + n;
  }
  return v->kind == VALUE_COMPOSITE ? write_composite(dst, v->u.comp) : dst;
}

// Every text written out is measured first, then written by write(dst),
// which returns the end: at the end of obs, or into memory of its own.
template <typename Write>
static void grow_written(obstack *obs, size_t n, Write write) {
  obstack_blank(obs, static_cast<ptrdiff_t>(n));
  write(obstack_base(obs) + obstack_object_size(obs) - n);
}

template <typename Write>
static char *written(size_t n, size_t *length, Write write) {
  char *text = static_cast<char *>(xmalloc(n + 1));
  *write(text) = '\0';
  if (length) *length = n;
  return text;
}

void grow_value(obstack *obs, const token_value *v) {
  if (v->kind == VALUE_TEXT) {
    obstack_sgrow(obs, v->u.text);
    return;
  }
  grow_written(obs, value_length(v), [v](char *dst) { return write_value(dst, v); });
}

char *value_text(const token_value *v, size_t *length) {
  return written(value_length(v), length, [v](char *dst) { return write_value(dst, v); });
}

void grow_ref(obstack *obs, arg_ref *ref) {
  grow_written(obs, ref_length(ref), [ref](char *dst) { return write_ref(dst, ref); });
}

char *ref_text(arg_ref *ref, size_t *length) {
  return written(ref_length(ref), length, [ref](char *dst) { return write_ref(dst, ref); });
}

// ------------------------------------------------------------- pieces

// Room for one more item in an array that doubles as it grows.
template <typename T>
static void make_room(T **items, int count, int *capacity) {
  if (count < *capacity) return;
  *capacity = *capacity ? 2 * *capacity : 8;
  *items = static_cast<T *>(xrealloc(*items, static_cast<size_t>(*capacity) * sizeof(T)));
}

static void add_piece(piece_list *l, size_t offset, arg_ref *ref) {
  make_room(&l->pieces, l->count, &l->capacity);
  l->pieces[l->count++] = {offset, ref};
}

void grow_ref_piece(obstack *obs, piece_list *l, arg_ref *ref) {
  add_piece(l, obstack_object_size(obs), ref);
  obstack_1grow(obs, '\0');
}

void grow_value_pieces(obstack *obs, piece_list *l, const token_value *v) {
  if (v->kind != VALUE_COMPOSITE) {
    grow_value(obs, v);
    return;
  }
  const composite_text *c = v->u.comp;
  size_t base = obstack_object_size(obs);
  obstack_grow(obs, c->text, c->length);
  for (int i = 0; i < c->count; i++) {
    ref_hold(c->pieces[i].ref);
    add_piece(l, base + c->pieces[i].offset, c->pieces[i].ref);
  }
}

composite_text *take_composite(obstack *arena, char *text, size_t length, piece_list *l, int mark) {
  int count = l->count - mark;
  if (!count) return nullptr;
  composite_text *c =
      fill_composite(obstack_alloc(arena, composite_size(count)), text, length, l->pieces + mark, count);
  l->count = mark;
  return c;
}

void release_pieces(piece_list *l, int mark) {
  for (int i = mark; i < l->count; i++) ref_release(l->pieces[i].ref);
  l->count = mark;
}

void free_pieces(piece_list *l) {
  drop_pieces(l, 0);
  free(l->pieces);
  *l = {};
}

// A text being built with the pieces recorded for it, as a composite
// text to read.
static composite_text pieces_view(const char *text, size_t length, const piece_list *l) {
  return {const_cast<char *>(text), length, l->count, 0, l->pieces};
}

char *pieces_text(const char *text, size_t length, const piece_list *l, size_t *text_length) {
  composite_text c = pieces_view(text, length, l);
  return written(composite_length(&c), text_length, [&c](char *dst) { return write_composite(dst, &c); });
}

size_t pieces_text_length(const char *text, size_t length, const piece_list *l) {
  composite_text c = pieces_view(text, length, l);
  return composite_length(&c);
}

// --------------------------------------------------------------- runs

void add_run(run_list *l, int mark, int at, arg_block *b, int begin, int end) {
  if (begin >= end) return;
  if (l->count > mark) {
    arg_segment &last = l->segs[l->count - 1];
    if (last.at == at && extends_run(&last.run, b, begin, end)) return;
  }
  block_hold(b);
  make_room(&l->segs, l->count, &l->capacity);
  l->segs[l->count++] = {at, {b, begin, end}};
}

void add_ref_runs(run_list *l, int mark, int at, const arg_ref *ref, int from, int to) {
  for (int s = 0, pos = 0; s < ref->nsegs && pos < to; s++) {
    const ref_segment &seg = ref->segs[s];
    int length = seg.end - seg.begin;
    int first = from > pos ? from - pos : 0, last = to - pos < length ? to - pos : length;
    if (first < last) add_run(l, mark, at, seg.block, seg.begin + first, seg.begin + last);
    pos += length;
  }
}

void drop_runs(run_list *l, int mark) {
  for (int i = mark; i < l->count; i++) block_release(l->segs[i].run.block);
  l->count = mark;
}

void free_runs(run_list *l) {
  drop_runs(l, 0);
  free(l->segs);
  *l = {};
}

// -------------------------------------------------------------- lists

token_value **plain_args(const arg_list *list, obstack *arena) {
  auto **argv = static_cast<token_value **>(
      obstack_alloc(arena, static_cast<size_t>(list->argc) * sizeof(token_value *)));
  for (int i = 0; i < list->argc; i++) {
    token_value *v = list_arg(list, i);
    if (v->kind == VALUE_COMPOSITE) {
      auto *copy = static_cast<token_value *>(obstack_alloc(arena, sizeof(token_value)));
      grow_value(arena, v);
      obstack_1grow(arena, '\0');
      copy->kind = VALUE_TEXT;
      copy->u.text = static_cast<char *>(obstack_finish(arena));
      v = copy;
    } else if (list->nsegs) {
      auto *copy = static_cast<token_value *>(obstack_alloc(arena, sizeof(token_value)));
      *copy = *v;
      v = copy;
    }
    argv[i] = v;
  }
  return argv;
}

// ------------------------------------------------------------- balance
//
// Under single-byte quotes lq and rq, the scanner reads lq X rq back as
// one quoted string with text X exactly when, counting from level 1
// after lq, every rq in X leaves the level above 0 and X ends at level 1.
// A reference inside X is balanced itself (its arguments are), so it
// leaves the level as it found it.

static bool ref_balanced(const arg_ref *ref, unsigned char lq, unsigned char rq);

static bool bytes_balanced(const char *p, const char *end, unsigned char lq, unsigned char rq, int *level) {
  for (; p < end; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == rq) {
      if (--*level == 0) return false;
    } else if (c == lq) {
      ++*level;
    }
  }
  return true;
}

static bool value_balanced(const token_value *v, unsigned char lq, unsigned char rq) {
  int level = 1;
  if (v->kind == VALUE_TEXT) {
    const char *t = v->u.text;
    return bytes_balanced(t, t + strlen(t), lq, rq, &level) && level == 1;
  }
  const composite_text *c = v->u.comp;
  size_t at = 0;
  for (int i = 0; i < c->count; i++) {
    const arg_ref *inner = c->pieces[i].ref;
    if (!bytes_balanced(c->text + at, c->text + c->pieces[i].offset, lq, rq, &level)) return false;
    if (inner->lq != lq || inner->rq != rq || !ref_balanced(inner, lq, rq)) return false;
    at = c->pieces[i].offset + 1;
  }
  return bytes_balanced(c->text + at, c->text + c->length, lq, rq, &level) && level == 1;
}

static bool block_balanced(arg_block *b, int begin, int end, unsigned char lq, unsigned char rq) {
  unsigned key = quote_key(lq, rq);
  if (b->balance_key != key) {
    b->next_unbalanced =
        static_cast<int *>(xrealloc(b->next_unbalanced, (static_cast<size_t>(b->count) + 1) * sizeof(int)));
    b->next_unbalanced[b->count] = b->count;
    for (int i = b->count - 1; i >= 0; i--)
      b->next_unbalanced[i] = value_balanced(&b->args[i], lq, rq) ? b->next_unbalanced[i + 1] : i;
    b->balance_key = key;
  }
  return b->next_unbalanced[begin] >= end;
}

static bool ref_balanced(const arg_ref *ref, unsigned char lq, unsigned char rq) {
  for (int s = 0; s < ref->nsegs; s++)
    if (!block_balanced(ref->segs[s].block, ref->segs[s].begin, ref->segs[s].end, lq, rq)) return false;
  return true;
}

bool ref_capturable(const arg_ref *ref) {
  return refs_enabled && ref->lq == ref_lq && ref->rq == ref_rq && ref_balanced(ref, ref_lq, ref_rq);
}
