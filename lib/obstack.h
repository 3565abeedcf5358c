// A growing arena. One object at a time is built at the top (its start may
// move while it grows); finishing it fixes its address. Objects are freed
// last in, first out: freeing an object releases it and everything
// allocated after it. Chunks come from xmalloc, so growth never fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct obstack_chunk;

struct obstack {
  char *object_base;  // start of the object being built
  char *next_free;    // end of the object being built
  char *chunk_limit;  // end of the current chunk
  char *chunk_start;  // first byte of the current chunk's contents
  obstack_chunk *chunk;
};

void obstack_init(obstack *h);
// Make room for at least n more bytes after next_free (moves the object).
void obstack_newchunk(obstack *h, size_t n);
void *obstack_finish_slow(obstack *h);
void obstack_free_slow(obstack *h, void *obj);

// Finish the object being built; its address becomes fixed.
inline void *obstack_finish(obstack *h) {
  char *obj = h->object_base;
  // Every finished object takes at least one byte and the next one starts
  // aligned; the uncommon cases are out of line.
  if (h->next_free == obj || !h->chunk) return obstack_finish_slow(h);
  constexpr uintptr_t align = alignof(std::max_align_t);
  uintptr_t p = (reinterpret_cast<uintptr_t>(h->next_free) + align - 1) & ~(align - 1);
  char *next = reinterpret_cast<char *>(p);
  if (next > h->chunk_limit) next = h->chunk_limit;
  h->next_free = h->object_base = next;
  return obj;
}

// Free obj and everything allocated after it; a null obj frees everything
// and leaves the arena empty but usable.
inline void obstack_free(obstack *h, void *obj) {
  char *o = static_cast<char *>(obj);
  // Within the current chunk, freeing is two pointer stores.
  if (o && o <= h->chunk_limit && o >= h->chunk_start) {
    h->object_base = h->next_free = o;
    return;
  }
  obstack_free_slow(h, obj);
}

inline size_t obstack_object_size(const obstack *h) {
  return static_cast<size_t>(h->next_free - h->object_base);
}
inline char *obstack_base(const obstack *h) { return h->object_base; }
inline size_t obstack_room(const obstack *h) { return static_cast<size_t>(h->chunk_limit - h->next_free); }
inline void obstack_grow(obstack *h, const void *p, size_t n) {
  if (obstack_room(h) < n) obstack_newchunk(h, n);
  if (n) memcpy(h->next_free, p, n);
  h->next_free += n;
}
inline void obstack_grow0(obstack *h, const void *p, size_t n) {
  if (obstack_room(h) < n + 1) obstack_newchunk(h, n + 1);
  if (n) memcpy(h->next_free, p, n);
  h->next_free += n;
  *h->next_free++ = '\0';
}
inline void obstack_1grow(obstack *h, char c) {
  if (h->next_free == h->chunk_limit) obstack_newchunk(h, 1);
  *h->next_free++ = c;
}
inline void obstack_ptr_grow(obstack *h, const void *p) { obstack_grow(h, &p, sizeof p); }
inline void obstack_sgrow(obstack *h, const char *s) { obstack_grow(h, s, strlen(s)); }
// Appends s up to its first byte c and returns the byte after that c; with
// no c in s, appends all of s and returns null.
inline const char *obstack_grow_until(obstack *h, const char *s, char c) {
  const char *found = strchr(s, c);
  if (!found) {
    obstack_sgrow(h, s);
    return nullptr;
  }
  obstack_grow(h, s, static_cast<size_t>(found - s));
  return found + 1;
}
// Grow by n uninitialised bytes (n >= 0) or shrink by -n bytes.
inline void obstack_blank(obstack *h, ptrdiff_t n) {
  if (n > 0 && obstack_room(h) < static_cast<size_t>(n)) obstack_newchunk(h, static_cast<size_t>(n));
  h->next_free += n;
}
inline void *obstack_alloc(obstack *h, size_t n) {
  obstack_blank(h, static_cast<ptrdiff_t>(n));
  return obstack_finish(h);
}
inline char *obstack_copy0(obstack *h, const void *p, size_t n) {
  obstack_grow0(h, p, n);
  return static_cast<char *>(obstack_finish(h));
}
