// The input stack (temporary: files are copied through unchanged until the
// expansion engine lands).
#include "src/qz.h"

const char *current_file = "";
int current_line;
delimiter lquote, rquote, bcomm, ecomm;

static FILE *pending_fp;
static bool pending_close;

void input_init() {}
void push_file(FILE *fp, const char *title, bool close_at_end) {
  pending_fp = fp;
  pending_close = close_at_end;
}
bool pop_wrapup() { return false; }
void input_mark_changed() {}
FILE *take_pending_file(bool *close_at_end) {
  FILE *fp = pending_fp;
  *close_at_end = pending_close;
  pending_fp = nullptr;
  return fp;
}
