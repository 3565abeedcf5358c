// Frozen state files (not yet supported by this build).
#include "src/qz.h"

void reload_frozen_state(const char *name) {
  error(EXIT_FAILURE, 0, "frozen state files are not supported yet: `%s'", name);
}
void produce_frozen_state(const char *name) {
  error(EXIT_FAILURE, 0, "frozen state files are not supported yet: `%s'", name);
}
