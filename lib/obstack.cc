// Arena chunks: allocation, growth of the object being built across chunk
// boundaries, and last-in-first-out release.
#include "lib/obstack.h"

#include <cstdint>
#include <cstdlib>

#include "lib/xalloc.h"

struct obstack_chunk {
  obstack_chunk *prev;
  char *limit;
  alignas(alignof(std::max_align_t)) char contents[];
};

static constexpr size_t ALIGN = alignof(std::max_align_t);
static constexpr size_t CHUNK_SIZE = 8192 - sizeof(obstack_chunk);

void obstack_init(obstack *h) {
  h->object_base = h->next_free = h->chunk_limit = h->chunk_start = nullptr;
  h->chunk = nullptr;
}

void obstack_newchunk(obstack *h, size_t n) {
  size_t obj_size = obstack_object_size(h);
  size_t want = obj_size + n;
  if (want < obj_size) xalloc_die();
  size_t size = want + (want >> 3) + 64;
  if (size < want) xalloc_die();
  if (size < CHUNK_SIZE) size = CHUNK_SIZE;
  if (size > SIZE_MAX - sizeof(obstack_chunk)) xalloc_die();
  auto *c = static_cast<obstack_chunk *>(xmalloc(sizeof(obstack_chunk) + size));
  c->prev = h->chunk;
  c->limit = c->contents + size;
  if (obj_size) memcpy(c->contents, h->object_base, obj_size);
  // An old chunk that held nothing but this object is no longer needed.
  obstack_chunk *old = h->chunk;
  if (old && h->object_base == old->contents) {
    c->prev = old->prev;
    free(old);
  }
  h->chunk = c;
  h->chunk_start = c->contents;
  h->object_base = c->contents;
  h->next_free = c->contents + obj_size;
  h->chunk_limit = c->limit;
}

void *obstack_finish_slow(obstack *h) {
  if (!h->chunk) obstack_newchunk(h, 0);
  char *obj = h->object_base;
  // Every finished object takes at least one byte, so a chunk whose first
  // object is finished never looks empty to obstack_newchunk.
  if (h->next_free == obj) obstack_1grow(h, '\0'), obj = h->object_base;
  uintptr_t p = reinterpret_cast<uintptr_t>(h->next_free);
  p = (p + ALIGN - 1) & ~(ALIGN - 1);
  char *next = reinterpret_cast<char *>(p);
  if (next > h->chunk_limit) next = h->chunk_limit;
  h->next_free = h->object_base = next;
  return obj;
}

void obstack_free_slow(obstack *h, void *obj) {
  char *o = static_cast<char *>(obj);
  obstack_chunk *c = h->chunk;
  while (c && !(o && o >= c->contents && o <= c->limit)) {
    obstack_chunk *prev = c->prev;
    free(c);
    c = prev;
  }
  h->chunk = c;
  if (c) {
    h->object_base = h->next_free = o;
    h->chunk_limit = c->limit;
    h->chunk_start = c->contents;
  } else {
    h->object_base = h->next_free = h->chunk_limit = h->chunk_start = nullptr;
  }
}
