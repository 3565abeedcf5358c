// Fuzz target: the regular-expression engine. The first line is the
// pattern, the rest the subject. Matches are walked like patsubst does,
// and every match's registers must lie within the subject. Where the C
// library's engine is there to compare with (QZ_REGEX_ORACLE), both must
// agree on the compilation and on searches from a few offsets, with and
// without registers, except where every way the pattern can match shows
// the reference wrong.
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/regex.h"
#ifdef QZ_REGEX_ORACLE
#include "tests/regex_oracle.h"
#endif

#ifdef QZ_REGEX_ORACLE
static void compare_with_oracle(const std::string &pattern, const std::string &subject) {
  compared_pattern c;
  if (!compare_compile(&c, pattern.data(), pattern.size()).empty()) __builtin_trap();
  if (c.searchable) {
    size_t n = subject.size();
    const struct { size_t start, range; } searches[] = {{0, n}, {0, 0}, {n / 2, n}, {n / 2, 1}, {n, 0}};
    for (const auto &s : searches)
      for (bool with_registers : {true, false}) {
        // A difference where every way of matching shows the reference
        // wrong and the engine right is not a finding.
        std::string difference = compare_search(&c, subject.data(), n, s.start, s.range, with_registers);
        if (!difference.empty() && difference.compare(0, 10, "justified ") != 0) __builtin_trap();
      }
  }
  compare_free(&c);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t nl = input.find('\n');
  std::string pattern = input.substr(0, nl);
  std::string subject = nl == std::string::npos ? "" : input.substr(nl + 1);
#ifdef QZ_REGEX_ORACLE
  compare_with_oracle(pattern, subject);
#endif
  regex_pattern re;
  regex_registers regs;
  regex_registers_init(&regs);
  if (!regex_compile(&re, pattern.data(), pattern.size())) {
    size_t offset = 0;
    for (int n = 0; offset <= subject.size() && n < 1000; n++) {
      long pos = regex_search(&re, subject.data(), subject.size(), offset, subject.size() - offset, &regs);
      if (pos < 0) break;
      if (regs.num_regs <= re.re_nsub || regs.start[0] != pos || pos < static_cast<long>(offset))
        __builtin_trap();
      for (size_t i = 0; i <= re.re_nsub; i++)
        if (regs.start[i] == -1 ? regs.end[i] != -1
                                : regs.start[i] < 0 || regs.end[i] < regs.start[i] ||
                                      regs.end[i] > static_cast<long>(subject.size()))
          __builtin_trap();
      size_t end = static_cast<size_t>(regs.end[0]);
      offset = end > static_cast<size_t>(pos) ? end : end + 1;
    }
  }
  regex_free(&re);
  regex_registers_free(&regs);
  return 0;
}
