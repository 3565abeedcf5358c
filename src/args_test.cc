#include "src/qz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A call's own records over the given texts, entry 0 the name.
struct own_args {
  std::vector<std::string> texts;
  std::vector<token_value> values;
  std::vector<token_value *> pointers;
  explicit own_args(std::vector<std::string> t) : texts(std::move(t)), values(texts.size()) {
    for (size_t i = 0; i < texts.size(); i++) {
      values[i].kind = VALUE_TEXT;
      values[i].u.text = texts[i].data();
    }
    for (token_value &v : values) pointers.push_back(&v);
  }
  arg_list list() {
    return {static_cast<int>(pointers.size()),
            pointers.data(),
            static_cast<int>(pointers.size()),
            nullptr,
            0,
            false,
            nullptr};
  }
};

std::string ref_text(arg_ref *ref) {
  std::string s(ref_length(ref), '\0');
  char *end = write_ref(s.data(), ref);
  EXPECT_EQ(static_cast<size_t>(end - s.data()), s.size());
  return s;
}

// What `$@' from argument `from' would have written under quotes lq, rq.
std::string dumped(const std::vector<std::string> &texts, size_t from, char lq, char rq) {
  std::string s;
  for (size_t i = from; i < texts.size(); i++) {
    if (i > from) s.push_back(',');
    s.push_back(lq);
    s.append(texts[i]);
    s.push_back(rq);
  }
  return s;
}

TEST(ArgRef, TextIsWhatDollarAtWrites) {
  set_ref_quotes(true, '`', '\'');
  own_args call({"m", "a", "", "b c", "x,y", "`q'"});
  arg_list list = call.list();
  for (int from = 1; from < 6; from++) {
    arg_ref *ref = make_arg_ref(&list, from);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->argc, 6 - from);
    EXPECT_EQ(ref_text(ref), dumped(call.texts, static_cast<size_t>(from), '`', '\''));
    ref_release(ref);
  }
  EXPECT_EQ(make_arg_ref(&list, 6), nullptr);
  block_release(list.own_block);
}

// A run taken whole from one reference into the next call's arguments:
// the second reference spans the run and the call's own records.
TEST(ArgRef, RunsOfAnotherReferenceJoinOwnRecords) {
  set_ref_quotes(true, '[', ']');
  own_args outer({"outer", "1", "2", "3", "4"});
  arg_list outer_list = outer.list();
  arg_ref *first = make_arg_ref(&outer_list, 2);  // 2, 3, 4
  own_args inner({"inner", "x"});
  arg_segment seg = {2, first->segs[0].block, first->segs[0].begin, first->segs[0].end};
  arg_list inner_list = {5, inner.pointers.data(), 2, &seg, 1, true, nullptr};
  EXPECT_STREQ(list_arg(&inner_list, 1)->u.text, "x");
  EXPECT_STREQ(list_arg(&inner_list, 3)->u.text, "3");
  arg_ref *second = make_arg_ref(&inner_list, 1);
  EXPECT_EQ(ref_text(second), "[x],[2],[3],[4]");
  EXPECT_STREQ(ref_arg(second, 2)->u.text, "3");
  ref_release(first);
  block_release(outer_list.own_block);
  // The block of outer's records lives on for the second reference.
  EXPECT_EQ(ref_text(second), "[x],[2],[3],[4]");
  ref_release(second);
  block_release(inner_list.own_block);
}

// A reference is taken whole only when every argument reads back as it
// stands: compare with a scan of the quoted text the way the scanner
// counts quote levels.
TEST(ArgRef, CapturableExactlyWhenEachArgumentIsBalanced) {
  std::mt19937 rng(7);
  const char alphabet[] = "ab`',[]";
  for (int round = 0; round < 2000; round++) {
    std::vector<std::string> texts = {"m"};
    int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; i++) {
      std::string t;
      int len = static_cast<int>(rng() % 5);
      for (int k = 0; k < len; k++) t += alphabet[rng() % (sizeof alphabet - 1)];
      texts.push_back(t);
    }
    bool brackets = rng() % 2;
    char lq = brackets ? '[' : '`', rq = brackets ? ']' : '\'';
    set_ref_quotes(true, static_cast<unsigned char>(lq), static_cast<unsigned char>(rq));
    own_args call(texts);
    arg_list list = call.list();
    arg_ref *ref = make_arg_ref(&list, 1);
    bool expected = true;
    for (size_t i = 1; i < texts.size(); i++) {
      int level = 1;
      for (char c : texts[i]) {
        if (c == rq && --level == 0) break;
        if (c == lq) level++;
      }
      expected = expected && level == 1;
    }
    EXPECT_EQ(ref_capturable(ref), expected) << dumped(texts, 1, lq, rq);
    // Other quotes than the reference's: never taken whole.
    set_ref_quotes(true, static_cast<unsigned char>(rq), static_cast<unsigned char>(lq));
    EXPECT_FALSE(ref_capturable(ref));
    set_ref_quotes(false, static_cast<unsigned char>(lq), static_cast<unsigned char>(rq));
    EXPECT_FALSE(ref_capturable(ref));
    ref_release(ref);
    block_release(list.own_block);
  }
}

}  // namespace
