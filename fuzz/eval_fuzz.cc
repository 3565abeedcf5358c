// Fuzz target: the expression evaluator on arbitrary text.
#include <cstdint>
#include <string>

#include "src/qz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool init = (set_program_name("qz"), freopen("/dev/null", "w", stderr), true);
  (void)init;
  std::string text(reinterpret_cast<const char *>(data), size);
  int32_t result;
  evaluate(text.c_str(), &result);
  return 0;
}
