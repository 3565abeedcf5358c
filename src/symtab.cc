// The symbol table: a fixed array of buckets, each a list sorted by name,
// holding every definition with its pushdef stack, trace flag and count of
// running expansions.
#include "src/qz.h"

symbol **symtab;
size_t hash_table_size = 509;
uint64_t name_filter[64];

void symtab_init() { symtab = static_cast<symbol **>(xcalloc(hash_table_size, sizeof(symbol *))); }

// Rotate-and-add over the bytes taken as signed values. Frozen files list
// definitions in bucket order, so this must not change.
static inline uint64_t hash_bytes(const char *name, size_t length) {
  uint64_t h = 0;
  for (size_t i = 0; i < length; i++)
    h = (h << 7) + (h >> 57) + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(name[i])));
  return h;
}

uint64_t hash(const char *name) { return hash_bytes(name, strlen(name)); }

// Sets up an entry in storage that has room for the name after it.
static symbol *init_symbol(void *storage, const char *name, size_t length) {
  auto *sym = static_cast<symbol *>(storage);
  sym->next = nullptr;
  sym->traced = sym->shadowed = sym->accepts_builtin_refs = sym->needs_parens = sym->deleted = 0;
  sym->in_block = sym->text_in_block = 0;
  sym->pending_expansions = 0;
  sym->name = reinterpret_cast<char *>(sym + 1);
  memcpy(sym->name, name, length + 1);
  if (length) {
    unsigned k = name_filter_key(name, length);
    name_filter[k >> 6] |= uint64_t{1} << (k & 63);
  }
  sym->value.kind = VALUE_VOID;
  sym->value.u.text = nullptr;
  return sym;
}

// An entry and the copy of its name are one allocation.
static symbol *new_symbol(const char *name) {
  size_t length = strlen(name);
  return init_symbol(xmalloc(sizeof(symbol) + length + 1), name, length);
}

// LOOKUP_FIND for a name given by its bytes, not NUL-terminated.
symbol *find_symbol(const char *name, size_t length) {
  for (symbol *sym = symtab[hash_bytes(name, length) % hash_table_size]; sym; sym = sym->next) {
    int cmp = strncmp(sym->name, name, length);
    if (cmp == 0 && sym->name[length]) cmp = 1;
    if (cmp >= 0) return cmp == 0 ? sym : nullptr;
  }
  return nullptr;
}

void release_text(symbol *sym) {
  if (sym->value.kind == VALUE_TEXT && !sym->text_in_block) free(sym->value.u.text);
  sym->text_in_block = 0;
}

void free_symbol(symbol *sym) {
  if (sym->pending_expansions > 0) {
    sym->deleted = 1;
    return;
  }
  release_text(sym);
  if (!sym->in_block) free(sym);
}

// The link at which the entries of name start or would start.
static symbol **find_link(const char *name, bool *found) {
  symbol **link = &symtab[hash(name) % hash_table_size];
  int cmp = 1;
  while (*link && (cmp = strcmp((*link)->name, name)) < 0) link = &(*link)->next;
  *found = *link && cmp == 0;
  return link;
}

// Puts fresh in front of the entries at link, shadowing the newest of them
// when found says they are entries of the same name.
static symbol *push_at(symbol **link, bool found, symbol *fresh) {
  symbol *sym = *link;
  fresh->next = sym;
  *link = fresh;
  if (found) {
    sym->shadowed = 1;
    fresh->traced = sym->traced;
  }
  return fresh;
}

symbol *lookup_symbol(const char *name, lookup_mode mode) {
  bool found;
  symbol **link = find_link(name, &found);
  symbol *sym = *link;

  switch (mode) {
    case LOOKUP_FIND:
      return found ? sym : nullptr;

    case LOOKUP_INSERT:
      if (found) {
        if (sym->pending_expansions <= 0) return sym;
        // A running expansion keeps the old entry; a fresh one takes its
        // place in the table.
        sym->deleted = 1;
        symbol *fresh = new_symbol(name);
        fresh->traced = sym->traced;
        fresh->next = sym->next;
        *link = fresh;
        sym->next = nullptr;
        return fresh;
      }
      [[fallthrough]];

    case LOOKUP_PUSH:
      return push_at(link, found && mode == LOOKUP_PUSH, new_symbol(name));

    case LOOKUP_DELETE:
    case LOOKUP_POP: {
      if (!found) return nullptr;
      bool traced = false;
      symbol *older = sym->next;
      if (mode == LOOKUP_POP && older && older->shadowed) {
        older->shadowed = 0;
        older->traced = sym->traced;
      } else {
        traced = sym->traced;
      }
      // The name may be the entry's own, so copy it before the release.
      symbol *placeholder = traced ? new_symbol(name) : nullptr;
      *link = sym->next;
      free_symbol(sym);
      if (mode == LOOKUP_DELETE) {
        while (*link && (*link)->shadowed) {
          symbol *s = *link;
          *link = s->next;
          free_symbol(s);
        }
      }
      if (placeholder) {
        placeholder->traced = 1;
        placeholder->next = *link;
        *link = placeholder;
      }
      return nullptr;
    }

    default:
      internal_error("invalid mode to lookup_symbol ()");
  }
}

// ------------------------------------------------------ restored entries
//
// A frozen file may restore tens of thousands of definitions. The entry,
// name and text of each are carved together from large blocks instead of
// being two allocations; the blocks belong to this module to the end of the
// run (an entry or text that goes away is abandoned in its block). Blocks after the first
// are large enough for huge pages, so a large library costs a few page
// faults instead of thousands.

static constexpr size_t FIRST_BLOCK = size_t{64} << 10;
static char *block_next, *block_end;
static bool first_block_made;

static void *carve(size_t size) {
  size = (size + alignof(symbol) - 1) & ~(alignof(symbol) - 1);
  if (static_cast<size_t>(block_end - block_next) < size) {
    size_t block = first_block_made ? HUGE_BLOCK : FIRST_BLOCK;
    first_block_made = true;
    block_next = static_cast<char *>(xalloc_block(block));
    block_end = block_next + block;
  }
  void *piece = block_next;
  block_next += size;
  return piece;
}

symbol *push_restored_text(const char *name, size_t text_length) {
  size_t length = strlen(name);
  size_t size = sizeof(symbol) + length + 1 + text_length + 1;
  bool found;
  symbol **link = find_link(name, &found);
  symbol *fresh;
  if (size <= FIRST_BLOCK / 4) {
    fresh = init_symbol(carve(size), name, length);
    fresh->in_block = fresh->text_in_block = 1;
    fresh->value.u.text = fresh->name + length + 1;
  } else {  // a large text is an allocation of its own, freed as usual
    fresh = new_symbol(name);
    fresh->value.u.text = static_cast<char *>(xmalloc(text_length + 1));
  }
  fresh->value.kind = VALUE_TEXT;
  return push_at(link, found, fresh);
}

void hack_all_symbols(void (*func)(symbol *, void *), void *data) {
  for (size_t i = 0; i < hash_table_size; i++) {
    symbol *sym = symtab[i];
    while (sym) {
      symbol *following = sym->next;
      func(sym, data);
      sym = following;
    }
  }
}
