// Fuzz target: the format engine. The input is split at NUL bytes into the
// format text and its values.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/quiet_stderr.h"
#include "src/qz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool named = (set_program_name("qz"), true);
  (void)named;
  quiet_stderr quiet;
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size() && parts.size() < 64; i++)
    if (i == input.size() || input[i] == '\0') {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  // A width or precision in the billions asks for gigabytes of padding,
  // which is correct but slow; such requests are skipped.
  for (const std::string &part : parts) {
    size_t run = 0;
    for (char c : part)
      if ((run = c >= '0' && c <= '9' ? run + 1 : 0) > 6) return 0;
  }
  std::vector<token_value> values(parts.size());
  std::vector<token_value *> argv;
  for (size_t i = 0; i < parts.size(); i++) {
    values[i].kind = VALUE_TEXT;
    values[i].u.text = parts[i].data();
    argv.push_back(&values[i]);
  }
  obstack obs;
  obstack_init(&obs);
  expand_format(&obs, static_cast<int>(argv.size()), argv.data());
  obstack_free(&obs, nullptr);
  return 0;
}
