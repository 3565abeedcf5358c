// Program entry: hands the command line to the driver.
#include "src/qz.h"

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds an impossible allocation must fail the way the real
// allocator fails ("memory exhausted"), not abort in the sanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char **argv) { return qz_main(argc, argv); }
