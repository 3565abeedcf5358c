// The symbol table (temporary: holds nothing).
#include "src/qz.h"

symbol **symtab;
size_t hash_table_size = 509;

void symtab_init() { symtab = static_cast<symbol **>(xcalloc(hash_table_size, sizeof(symbol *))); }
symbol *lookup_symbol(const char *name, lookup_mode mode) {
  static symbol dummy;
  return mode == LOOKUP_INSERT ? &dummy : nullptr;
}
