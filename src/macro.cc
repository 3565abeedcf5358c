// The expansion loop (temporary copy-through).
#include "src/qz.h"

int expansion_level;
int nesting_limit = 1024;

FILE *take_pending_file(bool *close_at_end);

void expand_input() {
  bool close_at_end;
  FILE *fp = take_pending_file(&close_at_end);
  if (!fp) return;
  int c;
  while ((c = getc(fp)) != EOF) putc(c, stdout);
  if (close_at_end) fclose(fp);
}
