// Output: the current destination (standard output, a diversion, or
// nowhere), the single-character and block writers, and synchronisation
// lines.
#include "src/qz.h"

#include <cerrno>
#include <map>
#include <set>
#include <unistd.h>
#include <sys/stat.h>

#include "lib/tempdir.h"

// One numbered diversion. The slot's meaning follows the state: the stream
// of a diversion in a spill file while the record holds it, the bytes of an
// in-memory diversion, or the free-list link of a released record.
struct diversion {
  union {
    FILE *file;
    char *buffer;
    diversion *next_free;
  } u;
  int32_t divnum;
  int32_t size;  // bytes allocated to buffer; 0 without a buffer
  int32_t used;  // bytes in use; 1 for a spill file; 0 when empty
};

// All diversion buffers together stay within this many bytes; beyond it the
// largest diversion moves to a spill file.
static constexpr int64_t BUFFER_BUDGET = 524288;

bool sync_output;
int output_current_line;
int current_diversion;

static diversion div0;
static diversion *output_diversion;
static FILE *output_file;
static char *output_cursor;
static size_t output_unused;

static std::map<int32_t, diversion *> *diversion_table;
// The diversions with a buffer, but the current one, largest first and
// among equals the lowest number first: the head is the diversion that a
// walk of the table in ascending order would pick to spill.
static std::set<std::pair<int32_t, int32_t>> *by_size;
static obstack diversion_storage;
static diversion *free_list;
static int64_t total_buffer_size;

// ------------------------------------------------------- spill files

// Spill files have names (the directory's path, "/qz-" and the number),
// registered with the directory so that every way of ending but SIGKILL
// removes them. Files created already unlinked would survive no kill at
// all, but a diversion put away could then only be found again through a
// descriptor kept open for it: one per spilled diversion, where a name
// lets the cache below hold two, however many diversions spill.

static temp_directory *output_temp_dir;
static FILE *tmp_file1, *tmp_file2;
static int32_t tmp_file1_owner, tmp_file2_owner;
static bool tmp_file2_recent;
static char *tmp_name_buffer;
static char *tmp_name_tail;

static const char *qz_tmpname(int32_t divnum) {
  if (!tmp_name_buffer) {
    char *name = xasprintf("%s/qz-%d", temp_dir_path(output_temp_dir), INT32_MAX);
    tmp_name_buffer = obstack_copy0(&diversion_storage, name, strlen(name));
    free(name);
    tmp_name_tail = strrchr(tmp_name_buffer, '-') + 1;
  }
  qz_assert(divnum > 0, "a spill file for diversion 0 or below");
  sprintf(tmp_name_tail, "%d", divnum);
  return tmp_name_buffer;
}

static void cleanup_tmpfile() {
  bool fail = false;
  if (diversion_table)
    for (auto &entry : *diversion_table) {
      diversion *d = entry.second;
      if (!d->size && d->used && d->u.file && close_stream_temp(d->u.file) != 0) {
        error(0, errno, "cannot clean temporary file for diversion");
        fail = true;
      }
    }
  if (cleanup_temp_dir(output_temp_dir) != 0) fail = true;
  if (fail) _exit(exit_failure);
}

// Spill files are opened close-on-exec (no shell command inherits one)
// and move in large blocks.
static void buffer_spill_file(FILE *fp) { set_block_buffer(fp, STREAM_BLOCK); }

static FILE *qz_tmpfile(int32_t divnum) {
  if (!output_temp_dir) {
    output_temp_dir = create_temp_dir("qz-", nullptr, true);
    if (!output_temp_dir) qz_error(EXIT_FAILURE, errno, "cannot create temporary file for diversion");
    atexit(cleanup_tmpfile);
  }
  const char *name = qz_tmpname(divnum);
  register_temp_file(output_temp_dir, name);
  FILE *fp = fopen_temp(name, "w+e");
  if (!fp) {
    int e = errno;
    unregister_temp_file(output_temp_dir, name);
    qz_error(EXIT_FAILURE, e, "cannot create temporary file for diversion");
  }
  buffer_spill_file(fp);
  return fp;
}

static void seek_spill_file(FILE *fp, int whence) {
  if (fseeko(fp, 0, whence) != 0) qz_error(EXIT_FAILURE, errno, "cannot seek within diversion");
}

static FILE *qz_tmpopen(int32_t divnum, bool reread) {
  if (tmp_file1_owner == divnum) {
    if (reread) seek_spill_file(tmp_file1, SEEK_SET);
    tmp_file2_recent = false;
    return tmp_file1;
  }
  if (tmp_file2_owner == divnum) {
    if (reread) seek_spill_file(tmp_file2, SEEK_SET);
    tmp_file2_recent = true;
    return tmp_file2;
  }
  FILE *fp = fopen_temp(qz_tmpname(divnum), "r+e");
  if (!fp) qz_error(EXIT_FAILURE, errno, "cannot create temporary file for diversion");
  buffer_spill_file(fp);
  if (!reread) seek_spill_file(fp, SEEK_END);
  return fp;
}

// The caller is done with fp; up to two streams stay open in the cache.
// A write to it that failed (a full file system, the file size limit with
// SIGXFSZ ignored) lost part of the diversion, which would come out cut
// short: the run ends there. The stream no longer says why.
static int qz_tmpclose(FILE *fp, int32_t divnum) {
  if (ferror(fp)) qz_error(EXIT_FAILURE, 0, "ERROR: cannot flush diversion to temporary file");
  if (tmp_file1_owner == divnum || tmp_file2_owner == divnum) return 0;
  FILE **slot = tmp_file2_recent ? &tmp_file1 : &tmp_file2;
  int32_t *owner = tmp_file2_recent ? &tmp_file1_owner : &tmp_file2_owner;
  int result = 0;
  if (*owner) result = close_stream_temp(*slot);
  *slot = fp;
  *owner = divnum;
  return result;
}

static int qz_tmpremove(int32_t divnum) {
  if (tmp_file1_owner == divnum) {
    int r = close_stream_temp(tmp_file1);
    tmp_file1 = nullptr;
    tmp_file1_owner = 0;
    if (r != 0) return r;
  } else if (tmp_file2_owner == divnum) {
    int r = close_stream_temp(tmp_file2);
    tmp_file2 = nullptr;
    tmp_file2_owner = 0;
    if (r != 0) return r;
  }
  return cleanup_temp_file(output_temp_dir, qz_tmpname(divnum));
}

static FILE *qz_tmprename(int32_t oldnum, int32_t newnum) {
  char *oldname = xstrdup(qz_tmpname(oldnum));
  const char *newname = qz_tmpname(newnum);
  register_temp_file(output_temp_dir, newname);
  if (tmp_file1_owner == oldnum)
    tmp_file1_owner = newnum;
  else if (tmp_file2_owner == oldnum)
    tmp_file2_owner = newnum;
  if (rename(oldname, newname) != 0)
    qz_error(EXIT_FAILURE, errno, "cannot create temporary file for diversion");
  unregister_temp_file(output_temp_dir, oldname);
  free(oldname);
  return qz_tmpopen(newnum, false);
}

// -------------------------------------------------------- destination

void output_init() {
  // Output that is not a terminal goes out in large blocks (a terminal
  // keeps its line buffering).
  static char stdout_buffer[STREAM_BLOCK];
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  diversion_table = new std::map<int32_t, diversion *>;
  by_size = new std::set<std::pair<int32_t, int32_t>>;
  obstack_init(&diversion_storage);
  div0.u.file = stdout;
  div0.divnum = 0;
  output_diversion = &div0;
  output_file = stdout;
  output_cursor = nullptr;
  output_unused = 0;
  current_diversion = 0;
}

static void rank(diversion *d) {
  if (d->size) by_size->insert({-d->used, d->divnum});
}
static void unrank(diversion *d) {
  if (d->size) by_size->erase({-d->used, d->divnum});
}

static diversion *find_diversion(int32_t divnum) {
  auto it = diversion_table->lower_bound(divnum);
  return it != diversion_table->end() && it->first == divnum ? it->second : nullptr;
}

static void close_spill_file(diversion *d, const char *message) {
  FILE *fp = d->u.file;
  d->u.file = nullptr;
  if (qz_tmpclose(fp, d->divnum) != 0) qz_error(0, errno, "%s", message);
}

// Room for length more bytes in the current in-memory diversion, spilling
// the largest diversion when the budget would be exceeded.
static void make_room_for(size_t length) {
  diversion *d = output_diversion;
  d->used = static_cast<int32_t>(d->size - static_cast<int64_t>(output_unused));
  int64_t wanted = d->size;
  while (wanted < d->used + static_cast<int64_t>(length)) wanted = wanted ? wanted * 2 : 512;

  if (total_buffer_size - d->size + wanted > BUFFER_BUDGET) {
    // The current diversion, rated with what it needs, unless another one
    // is strictly larger.
    diversion *selected = d;
    if (!by_size->empty() &&
        -static_cast<int64_t>(by_size->begin()->first) > d->used + static_cast<int64_t>(length)) {
      selected = find_diversion(by_size->begin()->second);
      unrank(selected);
    }
    total_buffer_size -= selected->size;
    selected->size = 0;
    char *buffer = selected->u.buffer;
    selected->u.file = qz_tmpfile(selected->divnum);
    if (selected->used > 0 && fwrite(buffer, static_cast<size_t>(selected->used), 1, selected->u.file) != 1)
      qz_error(EXIT_FAILURE, errno, "ERROR: cannot flush diversion to temporary file");
    free(buffer);
    selected->used = 1;
    if (selected == d) {
      output_file = d->u.file;
      output_cursor = nullptr;
      output_unused = 0;
      return;
    }
    close_spill_file(selected, "cannot close temporary file for diversion");
  }

  char *buffer = static_cast<char *>(xmalloc(static_cast<size_t>(wanted)));
  if (d->used) memcpy(buffer, d->u.buffer, static_cast<size_t>(d->used));
  free(d->u.buffer);
  total_buffer_size += wanted - d->size;
  d->u.buffer = buffer;
  d->size = static_cast<int32_t>(wanted);
  output_cursor = buffer + d->used;
  output_unused = static_cast<size_t>(wanted - d->used);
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

// The common case is a counter test and a store.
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
    // A spill file's failed write is reported when the file is put away,
    // as a write that the stream buffered and made later would be: when a
    // write reaches the file depends on the C library's buffering.
    if (fwrite(text, length, 1, output_file) != 1 && output_diversion == &div0)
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
    if (!length) return;
    // Room in the stream's buffer or in the diversion's takes a plain copy.
    if (output_file) {
      size_t room;
      char *to = stream_write_room(output_file, &room);
      if (room >= length) {
        memcpy(to, text, length);
        stream_write_skip(output_file, length);
        return;
      }
    } else if (length <= output_unused) {
      memcpy(output_cursor, text, length);
      output_cursor += length;
      output_unused -= length;
      return;
    }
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

static void release_diversion(diversion *d) {
  qz_assert(diversion_table->erase(d->divnum) == 1, "a released diversion is not in the table");
  d->u.next_free = free_list;
  free_list = d;
}

void make_diversion(int divnum) {
  if (divnum == current_diversion) return;
  if (output_diversion) {
    diversion *d = output_diversion;
    if (!d->size && !d->u.file) {
      qz_assert(d->used == 0, "an empty diversion holds data");
      release_diversion(d);
    } else if (!d->size) {
      if (d->used) close_spill_file(d, "cannot close temporary file for diversion");
    } else {
      d->used = static_cast<int32_t>(d->size - static_cast<int64_t>(output_unused));
      if (d != &div0) rank(d);
    }
    output_diversion = nullptr;
    output_file = nullptr;
    output_cursor = nullptr;
    output_unused = 0;
  }
  current_diversion = divnum;
  if (divnum < 0) return;

  diversion *d = divnum == 0 ? &div0 : find_diversion(divnum);
  if (!d) {
    if (free_list) {
      d = free_list;
      free_list = d->u.next_free;
    } else {
      d = static_cast<diversion *>(obstack_alloc(&diversion_storage, sizeof(diversion)));
      d->size = d->used = 0;
    }
    d->u.file = nullptr;
    d->divnum = divnum;
    (*diversion_table)[divnum] = d;
  }
  output_diversion = d;
  unrank(d);
  if (!d->size) {
    if (!d->u.file && d->used) d->u.file = qz_tmpopen(d->divnum, false);
    output_file = d->u.file;
  } else {
    output_cursor = d->u.buffer + d->used;
    output_unused = static_cast<size_t>(d->size - d->used);
  }
  output_current_line = -1;
}

void insert_file(FILE *fp) {
  static char buffer[16384];
  if (!output_diversion) return;
  bool kernel_tried = false;
  for (;;) {
    // Into a file, what the stream has read ahead goes out from its buffer
    // and the kernel copies the rest of a regular file. Tried once: when it
    // cannot, the copy through memory goes on and reports any failure.
    if (output_file && !kernel_tried) {
      kernel_tried = true;
      size_t ahead;
      if (const char *p = stream_read_ahead(fp, &ahead); ahead) {
        output_text(p, ahead);
        stream_read_skip(fp, ahead);
      }
      if (copy_rest_in_kernel(fp, output_file)) return;
    }
    size_t n = fread(buffer, 1, sizeof buffer, fp);
    if (ferror(fp)) qz_error(EXIT_FAILURE, errno, "error reading inserted file");
    if (!n) break;
    output_text(buffer, n);
  }
}

// Appends diversion r (never the current one) to the output and deletes it.
static void insert_diversion_helper(diversion *r) {
  bool has_file = !r->size && r->used;
  unrank(r);
  if (output_diversion) {
    diversion *cur = output_diversion;
    if (has_file) {
      if (!cur->u.file) {
        qz_assert(cur->used == 0 && cur != &div0 && !output_file, "the receiving diversion is not empty");
        cur->u.file = qz_tmprename(r->divnum, cur->divnum);
        cur->used = 1;
        output_file = cur->u.file;
        r->u.file = nullptr;
        has_file = false;
      } else {
        if (!r->u.file) r->u.file = qz_tmpopen(r->divnum, true);
        insert_file(r->u.file);
      }
    } else if (!cur->u.buffer) {
      qz_assert(cur->used == 0 && cur != &div0 && !output_file, "the receiving diversion is not empty");
      cur->u.buffer = r->u.buffer;
      cur->size = r->size;
      output_cursor = cur->u.buffer + r->used;
      output_unused = static_cast<size_t>(cur->size - r->used);
      r->u.buffer = nullptr;
    } else {
      total_buffer_size -= r->size;
      output_text(r->u.buffer, static_cast<size_t>(r->used));
    }
    output_current_line = -1;
  }
  if (has_file) {
    if (r->u.file) close_spill_file(r, "cannot clean temporary file for diversion");
    if (qz_tmpremove(r->divnum) != 0) qz_error(0, errno, "cannot clean temporary file for diversion");
  } else {
    if (!output_diversion) total_buffer_size -= r->size;
    free(r->u.buffer);
    r->size = 0;
  }
  r->used = 0;
  release_diversion(r);
}

void insert_diversion(int divnum) {
  if (divnum <= 0 || divnum == current_diversion) return;
  if (diversion *d = find_diversion(divnum)) insert_diversion_helper(d);
}

void undivert_all() {
  for (auto it = diversion_table->begin(); it != diversion_table->end();) {
    diversion *d = it->second;
    ++it;
    if (d->divnum != current_diversion) insert_diversion_helper(d);
  }
}

void freeze_diversions(FILE *fp) {
  int32_t saved = current_diversion;
  int32_t last = 0;
  make_diversion(0);
  output_file = fp;
  for (auto it = diversion_table->begin(); it != diversion_table->end();) {
    diversion *d = it->second;
    ++it;
    if (!d->size && !d->used) continue;
    if (!d->size) {
      d->u.file = qz_tmpopen(d->divnum, true);
      struct stat st;
      if (fstat(fileno(d->u.file), &st) != 0) qz_error(EXIT_FAILURE, errno, "cannot stat diversion");
      if (st.st_size < 0) qz_error(EXIT_FAILURE, 0, "diversion too large");
      xfprintf(fp, "D%d,%lu\n", d->divnum, static_cast<unsigned long>(st.st_size));
    } else {
      xfprintf(fp, "D%d,%d\n", d->divnum, d->used);
    }
    insert_diversion_helper(d);
    putc('\n', fp);
    last = d->divnum;
  }
  if (saved != last) xfprintf(fp, "D%d,0\n\n", saved);
}

void output_exit() {
  if (tmp_file1_owner) qz_tmpremove(tmp_file1_owner);
  if (tmp_file2_owner) qz_tmpremove(tmp_file2_owner);
  std::map<int32_t, diversion *> *table = diversion_table;
  diversion_table = nullptr;
  delete table;
  delete by_size;
  by_size = nullptr;
  obstack_free(&diversion_storage, nullptr);
}
