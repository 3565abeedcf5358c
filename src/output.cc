// Output: the current destination (standard output, a diversion, or
// nowhere), the single-character and block writers, and synchronisation
// lines.
#include "src/qz.h"

#include <cerrno>

struct diversion {
  FILE *file;      // stream when the diversion is a stream
  char *buffer;    // in-memory contents
  int divnum;
  size_t size;     // allocated size of buffer
  size_t used;     // bytes used
};

int sync_output;
int output_current_line;
int current_diversion;

static diversion div0;
static diversion *output_diversion;
static FILE *output_file;
static char *output_cursor;
static size_t output_unused;

void output_init() {
  div0.file = stdout;
  div0.divnum = 0;
  output_diversion = &div0;
  output_file = stdout;
  output_cursor = nullptr;
  output_unused = 0;
  current_diversion = 0;
}

// Room for length more bytes in the current in-memory diversion.
static void make_room_for(size_t length) {
  diversion *d = output_diversion;
  d->used = d->size - output_unused;
  size_t want = d->used + length;
  size_t size = d->size ? d->size : 512;
  while (size < want) size *= 2;
  d->buffer = static_cast<char *>(xrealloc(d->buffer, size));
  d->size = size;
  output_cursor = d->buffer + d->used;
  output_unused = size - d->used;
}

static void output_character_helper(char c) {
  make_room_for(1);
  if (output_file) {
    putc_unlocked(c, output_file);
  } else {
    *output_cursor++ = c;
    output_unused--;
  }
}

static inline void output_character(char c) {
  if (output_file)
    putc_unlocked(c, output_file);
  else if (output_unused == 0)
    output_character_helper(c);
  else {
    *output_cursor++ = c;
    output_unused--;
  }
}

void output_text(const char *text, size_t length) {
  if (!output_diversion || !length) return;
  if (!output_file && length > output_unused) make_room_for(length);
  if (output_file) {
    if (fwrite(text, length, 1, output_file) != 1)
      qz_error(EXIT_FAILURE, errno, "ERROR: copying inserted file");
  } else {
    memcpy(output_cursor, text, length);
    output_cursor += length;
    output_unused -= length;
  }
}

static bool start_of_output_line = true;

void shipout_text(obstack *obs, const char *text, size_t length, int line) {
  if (obs) {
    obstack_grow(obs, text, length);
    return;
  }
  if (!output_diversion) return;
  if (!sync_output) {
    if (length <= 8)
      for (size_t i = 0; i < length; i++) output_character(text[i]);
    else
      output_text(text, length);
    return;
  }
  if (start_of_output_line) {
    start_of_output_line = false;
    output_current_line++;
    if (output_current_line != line) {
      for (const char *p = "#line "; *p; p++) output_character(*p);
      for (const char *p = ntoa(line, 10); *p; p++) output_character(*p);
      if (output_current_line < 1 && *current_file) {
        output_character(' ');
        output_character('"');
        for (const char *p = current_file; *p; p++) output_character(*p);
        output_character('"');
      }
      output_character('\n');
      output_current_line = line;
    }
  }
  for (size_t i = 0; i < length; i++) {
    if (start_of_output_line) {
      start_of_output_line = false;
      output_current_line++;
    }
    output_character(text[i]);
    if (text[i] == '\n') start_of_output_line = true;
  }
}

void make_diversion(int divnum) {
  current_diversion = divnum;
  if (divnum < 0) {
    output_diversion = nullptr;
    output_file = nullptr;
    output_cursor = nullptr;
    output_unused = 0;
    return;
  }
  output_diversion = &div0;
  output_file = stdout;
  output_current_line = -1;
}

void insert_diversion(int) {}

void insert_file(FILE *fp) {
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) output_text(buf, n);
}

void undivert_all() {}
void output_exit() {}
