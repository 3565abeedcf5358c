// Output (temporary: standard output only).
#include "src/qz.h"

int sync_output;
int output_current_line;
int current_diversion;

void output_init() {}
void make_diversion(int) {}
void undivert_all() {}
void output_exit() {}
