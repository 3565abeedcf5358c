// The dependency file (--depfile, --deptarget, --depfile-phony): the names
// of the files the run read, each once in the order first read, as the
// include path found them; written when the run ends as a rule that make
// and ninja read, naming the targets that depend on those files.
#include "src/qz.h"

bool depfile_recording;

static const char *depfile_name;
static bool phony_rules;
static obstack names;       // the names read, and the default target
static obstack name_index;  // the growing array of pointers to the names read
static const char **targets;
static size_t target_count, target_room;
// Open addressing over the names read: index + 1, 0 for a free slot.
static uint32_t *slots;
static size_t slot_count;

void depfile_set_file(const char *name) { depfile_name = name; }
void depfile_set_phony() { phony_rules = true; }

void depfile_add_target(const char *name) {
  if (target_count == target_room) {
    target_room = target_room ? 2 * target_room : 4;
    targets = static_cast<const char **>(xrealloc(targets, target_room * sizeof *targets));
  }
  targets[target_count++] = name;
}

static size_t name_count() { return obstack_object_size(&name_index) / sizeof(char *); }
static char **name_array() { return reinterpret_cast<char **>(obstack_base(&name_index)); }

static void grow_slots() {
  free(slots);
  slot_count = slot_count ? 2 * slot_count : 64;
  slots = static_cast<uint32_t *>(xcalloc(slot_count, sizeof *slots));
  char **all = name_array();
  for (size_t i = 0, n = name_count(); i < n; i++) {
    size_t s = hash(all[i]) & (slot_count - 1);
    while (slots[s]) s = (s + 1) & (slot_count - 1);
    slots[s] = static_cast<uint32_t>(i + 1);
  }
}

void depfile_note(const char *name) {
  if (strchr(name, '\n')) {
    // No make rule can name it.
    qz_error(warning_status, 0, "Warning: `%s' cannot be listed in the dependency file", name);
    return;
  }
  size_t n = name_count();
  if (2 * (n + 1) > slot_count) grow_slots();
  size_t s = hash(name) & (slot_count - 1);
  char **all = name_array();
  for (; slots[s]; s = (s + 1) & (slot_count - 1))
    if (strcmp(all[slots[s] - 1], name) == 0) return;
  slots[s] = static_cast<uint32_t>(n + 1);
  char *copy = static_cast<char *>(obstack_copy0(&names, name, strlen(name)));
  obstack_ptr_grow(&name_index, copy);
}

bool depfile_start(const char *freeze_file) {
  if (!depfile_name) {
    // --deptarget without a file to name them in.
    free(targets);
    targets = nullptr;
    return false;
  }
  obstack_init(&names);
  obstack_init(&name_index);
  if (!target_count) {
    // The frozen file the run writes, or the dependency file's own name
    // without its ".d".
    if (freeze_file) {
      depfile_add_target(freeze_file);
    } else {
      size_t length = strlen(depfile_name);
      if (length > 2 && strcmp(depfile_name + length - 2, ".d") == 0 && depfile_name[length - 3] != '/')
        length -= 2;
      depfile_add_target(static_cast<char *>(obstack_copy0(&names, depfile_name, length)));
    }
  }
  depfile_recording = true;
  return true;
}

// Writes a name as make and ninja read it back: a blank or "#" after a
// backslash-escape (backslashes just before it doubled, so that they stay
// backslashes), "$" doubled, ":" after a backslash. Returns the width.
static size_t write_name(FILE *fp, const char *name) {
  size_t width = 0, backslashes = 0;
  for (const char *p = name; *p; p++) {
    switch (*p) {
      case ' ':
      case '\t':
      case '#':
        for (; backslashes; backslashes--, width++) putc('\\', fp);
        [[fallthrough]];
      case ':':
        putc('\\', fp);
        width++;
        break;
      case '$':
        putc('$', fp);
        width++;
        break;
    }
    backslashes = *p == '\\' ? backslashes + 1 : 0;
    putc(*p, fp);
    width++;
  }
  return width;
}

// A rule longer than this goes on over lines ended by a backslash.
static const size_t RULE_WIDTH = 78;

static void write_rule(FILE *fp, void *) {
  size_t column = 0;
  for (size_t i = 0; i < target_count; i++) {
    if (i) {
      putc(' ', fp);
      column++;
    }
    column += write_name(fp, targets[i]);
  }
  putc(':', fp);
  column++;
  char **all = name_array();
  size_t n = name_count();
  for (size_t i = 0; i < n; i++) {
    // A name that would end the line past the width starts a continuation
    // line instead (one wider than a line has a line of its own).
    if (column + 1 + strlen(all[i]) > RULE_WIDTH && column > 0) {
      fputs(" \\\n", fp);
      column = 0;
    }
    putc(' ', fp);
    column += 1 + write_name(fp, all[i]);
  }
  putc('\n', fp);
  if (phony_rules)
    for (size_t i = 0; i < n; i++) {
      putc('\n', fp);
      write_name(fp, all[i]);
      fputs(":\n", fp);
    }
}

bool depfile_write() {
  if (!depfile_recording) return true;
  depfile_recording = false;
  bool ok = write_report(depfile_name, write_rule, nullptr);
  free(slots);
  slots = nullptr;
  free(targets);
  targets = nullptr;
  obstack_free(&name_index, nullptr);
  obstack_free(&names, nullptr);
  return ok;
}
