// The symbol table: a fixed array of buckets, each a list sorted by name,
// holding every definition with its pushdef stack, trace flag and count of
// running expansions.
#include "src/qz.h"

symbol **symtab;
size_t hash_table_size = 509;
uint64_t name_filter[64];

void symtab_init() {
  symtab = static_cast<symbol **>(xcalloc(hash_table_size, sizeof(symbol *)));
}

// Rotate-and-add over the bytes taken as signed values. Frozen files list
// definitions in bucket order, so this must not change.
static inline uint64_t hash_bytes(const char *name, size_t length) {
  uint64_t h = 0;
  for (size_t i = 0; i < length; i++)
    h = (h << 7) + (h >> 57) + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(name[i])));
  return h;
}

uint64_t hash(const char *name) { return hash_bytes(name, strlen(name)); }

// An entry and the copy of its name are one allocation.
static symbol *new_symbol(const char *name) {
  size_t length = strlen(name);
  auto *sym = static_cast<symbol *>(xmalloc(sizeof(symbol) + length + 1));
  sym->next = nullptr;
  sym->traced = sym->shadowed = sym->accepts_builtin_refs = sym->needs_parens = sym->deleted = 0;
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

// LOOKUP_FIND for a name given by its bytes, not NUL-terminated.
symbol *find_symbol(const char *name, size_t length) {
  for (symbol *sym = symtab[hash_bytes(name, length) % hash_table_size]; sym; sym = sym->next) {
    int cmp = strncmp(sym->name, name, length);
    if (cmp == 0 && sym->name[length]) cmp = 1;
    if (cmp >= 0) return cmp == 0 ? sym : nullptr;
  }
  return nullptr;
}

void free_symbol(symbol *sym) {
  if (sym->pending_expansions > 0) {
    sym->deleted = 1;
    return;
  }
  if (sym->value.kind == VALUE_TEXT) free(sym->value.u.text);
  free(sym);
}

symbol *lookup_symbol(const char *name, lookup_mode mode) {
  symbol **link = &symtab[hash(name) % hash_table_size];
  symbol *sym = *link;
  int cmp = 1;
  while (sym && (cmp = strcmp(sym->name, name)) < 0) {
    link = &sym->next;
    sym = *link;
  }
  bool found = sym && cmp == 0;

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

    case LOOKUP_PUSH: {
      symbol *fresh = new_symbol(name);
      fresh->next = sym;
      *link = fresh;
      if (found && mode == LOOKUP_PUSH) {
        sym->shadowed = 1;
        fresh->traced = sym->traced;
      }
      return fresh;
    }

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
      qz_error(warning_status, 0, "INTERNAL ERROR: invalid mode to symbol_lookup ()");
      abort();
  }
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
