/*
 * Checks the arena through its public calls: growth of one object past a chunk, stable addresses
 * after finishing, release in reverse order, shrinking and alignment. Each test sets up its own
 * arena with obstack_init and ends by freeing null, which releases every chunk.
 */
#include "lib/obstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Obstack, GrowsOneObjectAcrossChunks) {
  obstack h;
  obstack_init(&h);
  std::string expect;
  // The 100000 bytes far exceed the minimum chunk of under 8192, so the unfinished object is moved
  // several times.
  for (int i = 0; i < 100000; i++) {
    char c = static_cast<char>('a' + i % 26);
    obstack_1grow(&h, c);
    expect += c;
  }
  ASSERT_EQ(obstack_object_size(&h), expect.size());
  EXPECT_EQ(std::string(obstack_base(&h), obstack_object_size(&h)), expect);
  obstack_free(&h, nullptr);
}

TEST(Obstack, FinishedObjectsStayPutAndFreeIsLastInFirstOut) {
  obstack h;
  obstack_init(&h);
  std::vector<char *> objs;
  for (int i = 0; i < 2000; i++) {
    // Lengths run from 0 to 299, so empty strings are covered too.
    std::string s(static_cast<size_t>(i % 300), static_cast<char>('A' + i % 26));
    objs.push_back(obstack_copy0(&h, s.data(), s.size()));
  }
  for (int i = 0; i < 2000; i++)
    ASSERT_EQ(std::string(objs[i]),
              std::string(static_cast<size_t>(i % 300), static_cast<char>('A' + i % 26)));
  // Freeing object 1000 releases it and everything after; earlier ones stay.
  obstack_free(&h, objs[1000]);
  EXPECT_EQ(std::string(objs[999]), std::string(999 % 300, static_cast<char>('A' + 999 % 26)));
  char *again = obstack_copy0(&h, "x", 1);
  // Freeing moved next_free back to this address, and the released 101 bytes leave room for "x"
  // and its terminator.
  EXPECT_EQ(again, objs[1000]);
  obstack_free(&h, nullptr);
  EXPECT_EQ(obstack_object_size(&h), 0u);
  EXPECT_STREQ(obstack_copy0(&h, "reuse", 5), "reuse");
  obstack_free(&h, nullptr);
}

TEST(Obstack, ShrinkPointerGrowAndAlignment) {
  obstack h;
  obstack_init(&h);
  obstack_grow(&h, "abcdef", 6);
  obstack_blank(&h, -2);
  EXPECT_EQ(obstack_object_size(&h), 4u);
  obstack_1grow(&h, '\0');
  EXPECT_STREQ(static_cast<char *>(obstack_finish(&h)), "abcd");
  int x;
  for (int i = 0; i < 5000; i++) obstack_ptr_grow(&h, &x);
  void **ptrs = reinterpret_cast<void **>(obstack_base(&h));
  // The five bytes of "abcd" precede this object, so its alignment depends on obstack_finish
  // rounding up.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ptrs) % alignof(void *), 0u);
  EXPECT_EQ(obstack_object_size(&h), 5000 * sizeof(void *));
  for (int i = 0; i < 5000; i++) ASSERT_EQ(ptrs[i], &x);
  // An empty finished object still has an address of its own.
  obstack_finish(&h);
  void *a = obstack_finish(&h);
  void *b = obstack_finish(&h);
  EXPECT_NE(a, b);
  obstack_free(&h, nullptr);
}
