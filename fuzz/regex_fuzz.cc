// Fuzz target: the regular-expression wrapper. The first line is the
// pattern, the rest the subject; matches are walked like patsubst does,
// and wherever the back-reference filter rules a match out, none is found.
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t nl = input.find('\n');
  std::string pattern = input.substr(0, nl);
  std::string subject = nl == std::string::npos ? "" : input.substr(nl + 1);
  re_pattern_buffer buf;
  re_registers regs;
  regex_registers_init(&regs);
  if (!regex_compile(&buf, pattern.data(), pattern.size())) {
    regex_filter filter;
    regex_filter_compile(&filter, pattern.data(), pattern.size());
    buf.regs_allocated = REGS_UNALLOCATED;
    size_t offset = 0;
    for (int n = 0; offset <= subject.size() && n < 1000; n++) {
      bool possible = regex_may_match(&filter, subject.data(), subject.size(), offset);
      long pos = regex_search(&buf, subject.data(), subject.size(), offset, subject.size() - offset, &regs);
      if (!possible && pos != -1) __builtin_trap();
      if (pos < 0) break;
      size_t end = static_cast<size_t>(regs.end[0]);
      offset = end > static_cast<size_t>(pos) ? end : end + 1;
    }
    regex_filter_free(&filter);
  }
  regex_free(&buf);
  regex_registers_free(&regs);
  return 0;
}
