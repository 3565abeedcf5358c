#include "src/args.h"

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

// The text of a reference, checked against the length it was measured
// at.
std::string text_of(arg_ref *ref) {
  size_t length;
  char *text = ref_text(ref, &length);
  std::string s(text);
  EXPECT_EQ(s.size(), length);
  free(text);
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
    EXPECT_EQ(text_of(ref), dumped(call.texts, static_cast<size_t>(from), '`', '\''));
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
  arg_segment seg = {2, first->segs[0]};
  arg_list inner_list = {5, inner.pointers.data(), 2, &seg, 1, true, nullptr};
  EXPECT_STREQ(list_arg(&inner_list, 1)->u.text, "x");
  EXPECT_STREQ(list_arg(&inner_list, 3)->u.text, "3");
  arg_ref *second = make_arg_ref(&inner_list, 1);
  EXPECT_EQ(text_of(second), "[x],[2],[3],[4]");
  EXPECT_STREQ(ref_arg(second, 2)->u.text, "3");
  ref_release(first);
  block_release(outer_list.own_block);
  // The block of outer's records lives on for the second reference.
  EXPECT_EQ(text_of(second), "[x],[2],[3],[4]");
  ref_release(second);
  block_release(inner_list.own_block);
}

// A text built with references becomes a composite text that writes them
// out; appended to another text, it brings them along at their new
// offsets with holds of their own. Each text's pieces lie above its mark.
TEST(Pieces, CompositeTextsCarryTheirReferences) {
  set_ref_quotes(true, '`', '\'');
  own_args call({"m", "a", "b"});
  arg_list list = call.list();
  obstack inner, outer;
  obstack_init(&inner);
  obstack_init(&outer);
  piece_list pieces = {};
  obstack_sgrow(&outer, "x");
  grow_ref_piece(&outer, &pieces, make_arg_ref(&list, 2));
  int mark = piece_count(&pieces);
  obstack_sgrow(&inner, "<");
  grow_ref_piece(&inner, &pieces, make_arg_ref(&list, 1));
  obstack_sgrow(&inner, "|");
  grow_ref_piece(&inner, &pieces, make_arg_ref(&list, 2));
  obstack_sgrow(&inner, ">");
  size_t length = obstack_object_size(&inner);
  obstack_1grow(&inner, '\0');
  char *text = static_cast<char *>(obstack_finish(&inner));
  composite_text *c = take_composite(&inner, text, length, &pieces, mark);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(piece_count(&pieces), mark);
  EXPECT_EQ(take_composite(&inner, text, length, &pieces, mark), nullptr);
  token_value v;
  v.kind = VALUE_COMPOSITE;
  v.u.comp = c;
  size_t n;
  char *written = value_text(&v, &n);
  EXPECT_STREQ(written, "<`a',`b'|`b'>");
  EXPECT_EQ(n, strlen(written));
  free(written);

  grow_value_pieces(&outer, &pieces, &v);
  release_composite(c);
  block_release(list.own_block);  // the references hold the block
  written = pieces_text(obstack_base(&outer), obstack_object_size(&outer), &pieces, &n);
  EXPECT_STREQ(written, "x`b'<`a',`b'|`b'>");
  EXPECT_EQ(n, strlen(written));
  EXPECT_EQ(pieces_text_length(obstack_base(&outer), obstack_object_size(&outer), &pieces), n);
  free(written);
  free_pieces(&pieces);
  obstack_free(&inner, nullptr);
  obstack_free(&outer, nullptr);
}

// Runs a call takes whole from a reference join where one continues the
// other in the same block at the same place among the call's own records,
// and never with a run below the call's mark.
TEST(Runs, JoinOnlyWhereTheyContinue) {
  set_ref_quotes(true, '[', ']');
  own_args a({"a", "0", "1", "2"});
  arg_list a_list = a.list();
  arg_ref *first = make_arg_ref(&a_list, 1);
  own_args b({"b", "x"});
  arg_segment seg = {2, first->segs[0]};
  arg_list b_list = {5, b.pointers.data(), 2, &seg, 1, true, nullptr};
  arg_ref *source = make_arg_ref(&b_list, 1);  // [x] from b's block, [0],[1],[2] from a's
  ASSERT_EQ(source->nsegs, 2);
  struct step {
    int at, from, to;
  };
  struct test_case {
    std::vector<step> steps;
    int runs;
    const char *text;
  };
  const test_case cases[] = {
      {{{2, 0, 4}}, 2, "[c1],[x],[0],[1],[2],[c2]"},  // one run in each block
      {{{2, 2, 3}, {2, 3, 4}}, 1, "[c1],[1],[2],[c2]"},
      {{{2, 1, 2}, {2, 3, 4}}, 2, "[c1],[0],[2],[c2]"},
      {{{2, 2, 3}, {3, 3, 4}}, 2, "[c1],[1],[c2],[2]"},
      {{{2, 3, 4}, {2, 2, 3}}, 2, "[c1],[2],[1],[c2]"},
      {{{2, 2, 2}}, 0, "[c1],[c2]"},
  };
  for (const test_case &t : cases) {
    own_args c({"c", "c1", "c2"});
    run_list runs = {};
    add_ref_runs(&runs, 0, 2, source, 1, 2);  // an outer call's run, which the first step continues
    int mark = run_count(&runs);
    for (const step &s : t.steps) add_ref_runs(&runs, mark, s.at, source, s.from, s.to);
    EXPECT_EQ(run_count(&runs) - mark, t.runs) << t.text;
    arg_list list = call_arg_list(c.pointers.data(), 3, &runs, mark);
    arg_ref *all = make_arg_ref(&list, 1);
    EXPECT_EQ(text_of(all), t.text);
    ref_release(all);
    end_arg_list(&list);
    free_runs(&runs);
  }
  ref_release(source);
  ref_release(first);
  block_release(b_list.own_block);
  block_release(a_list.own_block);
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
