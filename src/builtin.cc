// Builtins (temporary: none yet).
#include "src/qz.h"

void builtin_init() {}
void define_user_macro(const char *, const char *, lookup_mode) {}
void set_macro_sequence(const char *) {}
void free_macro_sequence() {}
