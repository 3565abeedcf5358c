// Fuzz target: the expression evaluator on arbitrary text.
#include <cstdint>
#include <string>

#include "src/qz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Diagnostics are expected; only the call's own go to /dev/null, so
  // that the fuzzer's reports still reach standard error.
  static FILE *devnull = (set_program_name("qz"), fopen("/dev/null", "w"));
  FILE *saved_stderr = stderr;
  stderr = devnull;
  std::string text(reinterpret_cast<const char *>(data), size);
  int32_t result;
  evaluate(text.c_str(), &result);
  stderr = saved_stderr;
  return 0;
}
