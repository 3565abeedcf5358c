/*
 * Checks the string hash and the symbol table behind lookup_symbol, whose mode argument selects
 * finding, inserting, pushing, popping or deleting. The table is global, so each table test calls
 * fresh_table before anything else. The tests then store text through define, read it back through
 * text_of, and inspect the flags of the entries that lookup_symbol returns.
 */
#include "src/qz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fresh table of the given size for each test.
void fresh_table(size_t size) {
  hash_table_size = size;
  symtab_init();
}

// The lookup result is used without a null check, so mode must be one that yields an entry, here
// LOOKUP_INSERT or LOOKUP_PUSH. The old text is freed only when the kind is VALUE_TEXT, since a
// placeholder holds none.
void define(const char *name, const char *text, lookup_mode mode) {
  symbol *sym = lookup_symbol(name, mode);
  if (sym->value.kind == VALUE_TEXT) free(sym->value.u.text);
  sym->value.kind = VALUE_TEXT;
  sym->value.u.text = xstrdup(text);
}

// Gives nullptr both for an absent name and for an entry without text. The pointer still belongs
// to the entry, so a later define of the same entry invalidates it.
const char *text_of(const char *name) {
  symbol *sym = lookup_symbol(name, LOOKUP_FIND);
  return sym && sym->value.kind == VALUE_TEXT ? sym->value.u.text : nullptr;
}

}  // namespace

TEST(Hash, RotateAndAddWithSignedBytes) {
  EXPECT_EQ(hash(""), 0u);
  EXPECT_EQ(hash("a"), 97u);
  EXPECT_EQ(hash("ab"), (97u << 7) + 98u);
  // Bytes of 0x80 and above count as negative values.
  EXPECT_EQ(hash("\xff"), static_cast<uint64_t>(-1));
  // 97 * 128 = 12416, and the byte 0x80 adds -128, giving 12288.
  EXPECT_EQ(hash("a\x80"), (97u << 7) - 128u);
  // After nine characters the rotation wraps bits around.
  uint64_t h = 0;
  for (const char *p = "abcdefghijklmnop"; *p; p++) h = ((h << 7) | (h >> 57)) + static_cast<uint64_t>(*p);
  EXPECT_EQ(hash("abcdefghijklmnop"), h);
}

TEST(Symtab, FindInsertPushPopDelete) {
  fresh_table(509);
  EXPECT_EQ(lookup_symbol("x", LOOKUP_FIND), nullptr);
  EXPECT_EQ(lookup_symbol("x", LOOKUP_DELETE), nullptr);
  EXPECT_EQ(lookup_symbol("x", LOOKUP_POP), nullptr);

  define("x", "1", LOOKUP_INSERT);
  symbol *first = lookup_symbol("x", LOOKUP_FIND);
  define("x", "2", LOOKUP_INSERT);  // no running expansion: same entry
  EXPECT_EQ(lookup_symbol("x", LOOKUP_FIND), first);
  EXPECT_STREQ(text_of("x"), "2");

  define("x", "3", LOOKUP_PUSH);
  define("x", "4", LOOKUP_PUSH);
  EXPECT_STREQ(text_of("x"), "4");
  lookup_symbol("x", LOOKUP_POP);
  EXPECT_STREQ(text_of("x"), "3");
  // Popping "4" uncovers "3", which must lose its shadowed mark even though "2" is still beneath
  // it.
  EXPECT_FALSE(lookup_symbol("x", LOOKUP_FIND)->shadowed);
  define("x", "5", LOOKUP_PUSH);
  lookup_symbol("x", LOOKUP_DELETE);  // removes every definition
  EXPECT_EQ(lookup_symbol("x", LOOKUP_FIND), nullptr);
}

TEST(Symtab, TraceFlagSurvivesAsPlaceholder) {
  fresh_table(509);
  lookup_symbol("t", LOOKUP_INSERT)->traced = 1;  // traced before defined
  EXPECT_EQ(lookup_symbol("t", LOOKUP_FIND)->value.kind, VALUE_VOID);
  define("t", "body", LOOKUP_INSERT);  // fills the placeholder
  EXPECT_TRUE(lookup_symbol("t", LOOKUP_FIND)->traced);
  define("t", "pushed", LOOKUP_PUSH);
  EXPECT_TRUE(lookup_symbol("t", LOOKUP_FIND)->traced);
  // The first pop drops "pushed", the second "body"; the traced flag then keeps a void entry
  // alive.
  lookup_symbol("t", LOOKUP_POP);
  lookup_symbol("t", LOOKUP_POP);
  symbol *p = lookup_symbol("t", LOOKUP_FIND);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value.kind, VALUE_VOID);
  EXPECT_TRUE(p->traced);
  lookup_symbol("t", LOOKUP_DELETE);
  EXPECT_TRUE(lookup_symbol("t", LOOKUP_FIND)->traced);
  // An untraced name leaves nothing behind.
  define("u", "x", LOOKUP_INSERT);
  lookup_symbol("u", LOOKUP_DELETE);
  EXPECT_EQ(lookup_symbol("u", LOOKUP_FIND), nullptr);
}

TEST(Symtab, RunningExpansionKeepsTheOldEntry) {
  fresh_table(509);
  define("f", "old", LOOKUP_INSERT);
  symbol *running = lookup_symbol("f", LOOKUP_FIND);
  // Stands in for an expansion in progress, whose text must outlive the redefinition.
  running->pending_expansions = 1;
  define("f", "new", LOOKUP_INSERT);
  symbol *fresh = lookup_symbol("f", LOOKUP_FIND);
  EXPECT_NE(fresh, running);
  EXPECT_TRUE(running->deleted);
  EXPECT_STREQ(running->value.u.text, "old");
  EXPECT_STREQ(fresh->value.u.text, "new");
  running->pending_expansions = 0;
  // Lookups now give the new entry, so the test releases the old one itself.
  free_symbol(running);
}

TEST(Symtab, OneBucketKeepsNamesSortedAndVisitsEverything) {
  // With a single bucket all names collide, which exposes the order within the chain.
  fresh_table(1);
  for (const char *n : {"m", "b", "z", "a", "q"}) define(n, n, LOOKUP_INSERT);
  define("b", "b2", LOOKUP_PUSH);
  lookup_symbol("zz", LOOKUP_INSERT)->traced = 1;
  std::vector<std::string> seen;
  hack_all_symbols(
      [](symbol *s, void *d) {
        static_cast<std::vector<std::string> *>(d)->push_back(s->name + std::string(s->shadowed ? "*" : ""));
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b*", "m", "q", "z", "zz"}));
}
