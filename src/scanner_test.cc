#include "src/qz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

bool is_stop(unsigned char c, const std::string &quote, const std::string &comment) {
  return c == 0 || (!quote.empty() && c == static_cast<unsigned char>(quote[0])) ||
         (!comment.empty() && c == static_cast<unsigned char>(comment[0]));
}

// Checks what skip_plain_text claims about text[0, q): walking it the way the
// byte loop does meets only plain bytes and complete names that are not
// defined, and lands exactly on q, which is not inside a name.
void check_skipped(const std::string &text, size_t q, const std::string &quote, const std::string &comment) {
  size_t i = 0;
  while (i < q) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    ASSERT_FALSE(is_stop(c, quote, comment)) << "stop byte skipped at " << i << " of " << text.size();
    if (!is_name_start_byte(c)) {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && is_name_byte(static_cast<unsigned char>(text[j]))) j++;
    ASSERT_LE(j, q) << "name at " << i << " cut at " << q;
    ASSERT_LT(j, text.size()) << "name at the end of the text skipped";
    ASSERT_EQ(find_symbol(text.data() + i, j - i), nullptr)
        << "defined name skipped: " << text.substr(i, j - i);
    i = j;
  }
  ASSERT_EQ(i, q);
}

}  // namespace

TEST(SkipPlainText, RandomTextAgainstTheByteLoop) {
  hash_table_size = 509;
  symtab_init();
  input_init();
  const char *defined[] = {"ab", "a1", "_x", "b", "zz9", "defined_name"};
  for (const char *name : defined) {
    symbol *sym = lookup_symbol(name, LOOKUP_INSERT);
    sym->value.kind = VALUE_TEXT;
    sym->value.u.text = xstrdup("");
  }
  // Delimiter settings: the defaults, a quote and comment that start with
  // a letter or a digit, and both disabled.
  const char *settings[][2] = {{"`", "#"}, {"[[", "rem"}, {"1", "b"}, {"", ""}};
  const std::string alphabet = std::string("abz_19 \t\n.,()'`#[r\x80\xff") + '\0';
  std::mt19937 rng(12345);
  for (auto &setting : settings) {
    set_quotes(setting[0], setting[0][0] ? "'" : nullptr);
    set_comment(setting[1], setting[1][0] ? "\n" : nullptr);
    for (int round = 0; round < 3000; round++) {
      // Mostly long words so that names straddle the 64-byte blocks;
      // some texts have no stop bytes at all.
      bool clean = round % 3 == 0;
      std::string text;
      size_t size = 64 + rng() % 300;
      while (text.size() < size) {
        char c = alphabet[rng() % alphabet.size()];
        if (clean && is_stop(static_cast<unsigned char>(c), setting[0], setting[1])) continue;
        size_t repeat = rng() % 8 == 0 ? rng() % 70 : 1;
        text.append(repeat, c);
        if (rng() % 16 == 0) text += defined[rng() % 6];
      }
      const char *q = skip_plain_text(text.data(), text.data() + text.size());
      ASSERT_GE(q, text.data());
      ASSERT_LE(q, text.data() + text.size());
      check_skipped(text, static_cast<size_t>(q - text.data()), setting[0], setting[1]);
    }
  }
  set_quotes(nullptr, nullptr);
  set_comment(nullptr, nullptr);
}

TEST(SkipPlainText, ReachesTheLastBlockOfPlainWords) {
  hash_table_size = 509;
  symtab_init();
  input_init();
  std::string text;
  while (text.size() < 10000) text += "lorem ipsum 42 dolor_sit amet, ";
  const char *q = skip_plain_text(text.data(), text.data() + text.size());
  // Everything but the last 64 bytes and the word running into them.
  EXPECT_GE(q, text.data() + text.size() - 64 - 16);
  check_skipped(text, static_cast<size_t>(q - text.data()), "`", "#");
}
