// Fuzz target: the expression evaluator on arbitrary text.
#include <cstdint>
#include <string>

#include "fuzz/quiet_stderr.h"
#include "src/qz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool named = (set_program_name("qz"), true);
  (void)named;
  quiet_stderr quiet;
  std::string text(reinterpret_cast<const char *>(data), size);
  int32_t result;
  evaluate(text.c_str(), &result);
  return 0;
}
