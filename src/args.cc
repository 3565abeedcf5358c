// Arguments passed on by reference: the blocks that keep a call's
// arguments alive for the references to them, the references that stand
// for the text of `$@', texts that hold references, and the test that lets
// the scanner take a reference whole. Whatever reads a reference as text
// gets exactly the bytes `$@' would have produced when it was made.
#include "src/qz.h"

#include <cstdint>

// Whether the current quotes allow references at all (set_ref_quotes).
bool refs_enabled;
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
    int length = seg.end - seg.begin;
    if (i < pos + length) return &seg.block->args[seg.begin + (i - pos)];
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

// ------------------------------------------------------------- lifetime

void release_composite(const composite_text *c) {
  for (int i = 0; i < c->count; i++) ref_release(c->pieces[i].ref);
}

size_t grow_composite(obstack *obs, const composite_text *c) {
  size_t base = obstack_object_size(obs);
  obstack_grow(obs, c->text, c->length);
  for (int i = 0; i < c->count; i++) ref_hold(c->pieces[i].ref);
  return base;
}

int pieces_depth(const ref_piece *pieces, int count) {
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
      size += align_up(sizeof(composite_text) + static_cast<size_t>(v->u.comp->count) * sizeof(ref_piece)) +
              align_up(v->u.comp->length + 1);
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
      auto *cc = reinterpret_cast<composite_text *>(p);
      cc->pieces = reinterpret_cast<ref_piece *>(p + sizeof(composite_text));
      p += align_up(sizeof(composite_text) + static_cast<size_t>(c->count) * sizeof(ref_piece));
      cc->text = p;
      memcpy(p, c->text, c->length + 1);
      p += align_up(c->length + 1);
      cc->length = c->length;
      cc->count = c->count;
      cc->depth = c->depth;
      for (int k = 0; k < c->count; k++) {
        cc->pieces[k] = c->pieces[k];
        ref_hold(cc->pieces[k].ref);
      }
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
    if (begin >= end) return;
    if (ref->nsegs) {
      ref_segment &last = ref->segs[ref->nsegs - 1];
      if (last.block == b && last.end == begin) {
        last.end = end;
        return;
      }
    }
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
    int skip = from > pos ? from - pos : 0;
    add(seg.block, seg.begin + (skip < seg.end - seg.begin ? skip : seg.end - seg.begin), seg.end);
    pos += seg.end - seg.begin;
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

size_t ref_length(arg_ref *ref) {
  if (ref->length != SIZE_MAX) return ref->length;
  size_t n = static_cast<size_t>(ref->argc) * 3 - 1;  // quotes and commas
  for (int s = 0; s < ref->nsegs; s++)
    for (int i = ref->segs[s].begin; i < ref->segs[s].end; i++)
      n += value_length(&ref->segs[s].block->args[i]);
  return ref->length = n;
}

size_t value_length(const token_value *v) {
  if (v->kind == VALUE_TEXT) return strlen(v->u.text);
  if (v->kind != VALUE_COMPOSITE) return 0;
  const composite_text *c = v->u.comp;
  size_t n = c->length - static_cast<size_t>(c->count);
  for (int i = 0; i < c->count; i++) n += ref_length(c->pieces[i].ref);
  return n;
}

char *write_ref(char *dst, arg_ref *ref) {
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

char *write_value(char *dst, const token_value *v) {
  if (v->kind == VALUE_TEXT) {
    size_t n = strlen(v->u.text);
    memcpy(dst, v->u.text, n);
    return dst + n;
  }
  if (v->kind != VALUE_COMPOSITE) return dst;
  const composite_text *c = v->u.comp;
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

void grow_value(obstack *obs, const token_value *v) {
  if (v->kind == VALUE_TEXT) {
    obstack_sgrow(obs, v->u.text);
    return;
  }
  size_t n = value_length(v);
  obstack_blank(obs, static_cast<ptrdiff_t>(n));
  write_value(obstack_base(obs) + obstack_object_size(obs) - n, v);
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
