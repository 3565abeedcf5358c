// The include path: -I directories then QZPATH, and the search that opens
// every file the program reads by name.
#include "src/qz.h"

#include <cerrno>
#include <sys/stat.h>

// Keeps directories in a linked list, in the order they were added, and tries them in turn when a
// relative name does not open as given. The first directory added wins, so include_env_init has to
// run after the -I directories are in. Each node owns a copy of its string. Every attempt goes
// through qz_fopen, which also turns down directories.
struct include_dir {
  include_dir *next;
  char *dir;
};

static include_dir *dir_list;
static include_dir *dir_list_end;

void include_init() { dir_list = dir_list_end = nullptr; }

void add_include_directory(const char *dir) {
  if (no_zor_extensions) return;
  // Besides naming the current directory, this keeps the string non-empty: qz_path_search reads
  // dir[dir_len - 1].
  if (!*dir) dir = ".";
  auto *incl = static_cast<include_dir *>(xmalloc(sizeof(include_dir)));
  incl->next = nullptr;
  incl->dir = xstrdup(dir);
  if (dir_list_end)
    dir_list_end->next = incl;
  else
    dir_list = incl;
  dir_list_end = incl;
}

void include_env_init() {
  const char *env = getenv("QZPATH");
  if (no_zor_extensions || !env) return;
  // Splitting writes into the string, so it works on a copy and leaves the environment intact.
  // "a::b" adds "a", "." and "b".
  char *copy = xstrdup(env);
  char *piece = copy;
  for (;;) {
    char *colon = strchr(piece, ':');
    if (colon) *colon = '\0';
    add_include_directory(piece);
    if (!colon) break;
    piece = colon + 1;
  }
  free(copy);
}

FILE *qz_fopen(const char *name) {
  FILE *fp = fopen_safer(name, "r");
  if (!fp) return nullptr;
  struct stat st;
  bool have_status = fstat(fileno(fp), &st) == 0;
  // Opening a directory for reading can succeed and fail only at the first read. errno is set
  // after fclose, which may change it.
  if (have_status && S_ISDIR(st.st_mode)) {
    fclose(fp);
    errno = EISDIR;
    return nullptr;
  }
  if (set_cloexec_flag(fileno(fp), true) != 0)
    qz_error(warning_status, errno, "Warning: cannot protect input file across forks");
  // A large file is read in large blocks (the scanner works inside the
  // buffer); a small one keeps the default buffer, so that deeply nested
  // includes of small files stay small.
  if (have_status && S_ISREG(st.st_mode) && st.st_size > 8192)
    set_block_buffer(fp, static_cast<size_t>(st.st_size) < STREAM_BLOCK ? static_cast<size_t>(st.st_size) + 1
                                                                        : STREAM_BLOCK);
  return fp;
}

FILE *qz_path_search(const char *name, char **expanded_name) {
  if (expanded_name) *expanded_name = nullptr;
  if (!*name) {
    errno = ENOENT;
    return nullptr;
  }
  FILE *fp = qz_fopen(name);
  if (fp) {
    if (depfile_recording) depfile_note(name);
    if (expanded_name) *expanded_name = xstrdup(name);
    return fp;
  }
  if (*name == '/' || no_zor_extensions) return nullptr;

  // When every directory fails, the caller sees why the plain name failed, not the last candidate.
  int saved_errno = errno;
  size_t name_len = strlen(name);
  for (include_dir *incl = dir_list; incl; incl = incl->next) {
    size_t dir_len = strlen(incl->dir);
    // Counts as 0 or 1 in the sizes: "lib" and "x" need 3 + 1 + 1 + 1 = 6 bytes for "lib/x".
    bool slash = incl->dir[dir_len - 1] != '/';
    char *candidate = static_cast<char *>(xmalloc(dir_len + slash + name_len + 1));
    memcpy(candidate, incl->dir, dir_len);
    if (slash) candidate[dir_len] = '/';
    memcpy(candidate + dir_len + slash, name, name_len + 1);
    fp = qz_fopen(candidate);
    if (fp) {
      if (depfile_recording) depfile_note(candidate);
      if ((debug_level & DEBUG_TRACE_PATH) && debug) {
        debug_message_prefix();
        xfprintf(debug, "path search for `%s' found `%s'\n", name, candidate);
      }
      // The caller takes ownership of the name here and must free it.
      if (expanded_name)
        *expanded_name = candidate;
      else
        free(candidate);
      return fp;
    }
    free(candidate);
  }
  errno = saved_errno;
  return nullptr;
}
