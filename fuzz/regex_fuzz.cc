// Fuzz target: the regular-expression wrapper. The first line is the
// pattern, the rest the subject; matches are walked like patsubst does.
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
    buf.regs_allocated = REGS_UNALLOCATED;
    size_t offset = 0;
    for (int n = 0; offset <= subject.size() && n < 1000; n++) {
      long pos = regex_search(&buf, subject.data(), subject.size(), offset, subject.size() - offset, &regs);
      if (pos < 0) break;
      size_t end = static_cast<size_t>(regs.end[0]);
      offset = end > static_cast<size_t>(pos) ? end : end + 1;
    }
  }
  regex_free(&buf);
  regex_registers_free(&regs);
  return 0;
}
