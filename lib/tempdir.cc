// Temporary directories and the fatal-signal clean-up. The signal handler
// must always see a consistent state: a structure it reads is either
// reallocated with the fatal signals blocked, or changed by single pointer
// or count stores ordered with signal fences, so that a handler running
// between any two instructions finds every entry it reaches still whole.
// The frequent changes (a file made or removed, a descriptor opened or
// closed) then cost no system call.
#include "lib/tempdir.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "lib/error.h"
#include "lib/stream.h"
#include "lib/xalloc.h"

struct temp_file {
  temp_file *next, *prev;
  char *name;
};

// The signal handler walks the list of files; the index finds a file by
// name outside it, so that a directory of many files costs no walk.
struct temp_directory {
  char *path;
  bool report_failures;
  temp_file *files;  // newest first
  std::unordered_map<std::string_view, temp_file *> *index;
};

// The live directories, walked by the signal handler.
static temp_directory **cleanup_entries;
static size_t cleanup_count, cleanup_capacity;

// Open descriptors of temporary files.
static int *descriptors;
static size_t descriptors_count, descriptors_capacity;

// ------------------------------------------------------ fatal signals

// Every signal whose default action ends the process, but those that
// cannot be caught and the faults the fault handler reports (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): the real-time signals are added at
// start-up, as their range is known only then. The last ones exist on
// some systems only.
static const int terminating_signals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGPIPE,   SIGXCPU, SIGXFSZ, SIGQUIT,
    SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
static int fatal_signals[NSIG];
static size_t fatal_count;
static bool fatal_signals_initialized;
static sigset_t fatal_signal_set;
static struct sigaction saved_sigactions[NSIG];

typedef void (*action_t)();
static action_t static_actions[32];
static action_t *volatile actions = static_actions;
static volatile sig_atomic_t actions_count;
static size_t actions_allocated = 32;

static void init_fatal_signals() {
  if (fatal_signals_initialized) return;
  for (int sig : terminating_signals) fatal_signals[fatal_count++] = sig;
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && fatal_count < NSIG; sig++) fatal_signals[fatal_count++] = sig;
#endif
  for (size_t i = 0; i < fatal_count; i++) {
    struct sigaction act;
    if (sigaction(fatal_signals[i], nullptr, &act) == 0 && act.sa_handler == SIG_IGN)
      fatal_signals[i] = -1;  // an ignored signal stays ignored
  }
  sigemptyset(&fatal_signal_set);
  for (size_t i = 0; i < fatal_count; i++)
    if (fatal_signals[i] >= 0) sigaddset(&fatal_signal_set, fatal_signals[i]);
  fatal_signals_initialized = true;
}

// Newest first; the count drops before each call, so a signal arriving
// while an action runs goes on with the next one and none runs twice.
void run_fatal_signal_actions() {
  while (actions_count > 0) {
    actions_count = actions_count - 1;
    actions[actions_count]();
  }
}

static void fatal_signal_handler(int sig) {
  run_fatal_signal_actions();
  for (size_t i = 0; i < fatal_count; i++) {
    int s = fatal_signals[i];
    if (s < 0) continue;
    struct sigaction act = saved_sigactions[s];
    if (act.sa_handler == SIG_IGN) act.sa_handler = SIG_DFL;
    sigaction(s, &act, nullptr);
  }
  raise(sig);
}

static void install_handlers() {
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = fatal_signal_handler;
  act.sa_flags = SA_NODEFER;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < fatal_count; i++) {
    int s = fatal_signals[i];
    if (s < 0) continue;
    if (s >= NSIG) abort();
    sigaction(s, &act, &saved_sigactions[s]);
  }
}

void at_fatal_signal(action_t action) {
  static bool installed;
  init_fatal_signals();
  if (!installed) {
    install_handlers();
    installed = true;
  }
  if (static_cast<size_t>(actions_count) == actions_allocated) {
    size_t n = actions_allocated * 2;
    auto *grown = static_cast<action_t *>(xmalloc(n * sizeof(action_t)));
    memcpy(grown, actions, actions_allocated * sizeof(action_t));
    action_t *old = actions;
    actions = grown;
    actions_allocated = n;
    if (old != static_actions) free(old);
  }
  actions[actions_count] = action;
  actions_count = actions_count + 1;
}

void block_fatal_signals() {
  init_fatal_signals();
  sigprocmask(SIG_BLOCK, &fatal_signal_set, nullptr);
}

void unblock_fatal_signals() {
  init_fatal_signals();
  sigprocmask(SIG_UNBLOCK, &fatal_signal_set, nullptr);
}

// Runs in signal context: close, unlink and rmdir only.
static void cleanup() {
  for (size_t i = 0; i < descriptors_count; i++) close(descriptors[i]);
  for (size_t i = 0; i < cleanup_count; i++) {
    temp_directory *dir = cleanup_entries[i];
    if (!dir) continue;
    for (temp_file *f = dir->files; f; f = f->next) unlink(f->name);
    rmdir(dir->path);
  }
}

// ------------------------------------------------------- directories

static bool is_directory(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int path_search(char *templ, size_t size, const char *dir, const char *prefix, bool consult_env) {
  if (!prefix || !*prefix) prefix = "file";
  size_t plen = strlen(prefix);
  if (plen > 5) plen = 5;
  const char *d = nullptr;
  if (consult_env) {
    const char *env = getenv("TMPDIR");
    if (env && is_directory(env)) d = env;
  }
  if (!d && dir && is_directory(dir)) d = dir;
  if (!d && is_directory("/var/tmp/")) d = "/var/tmp/";
  if (!d && is_directory("/tmp")) d = "/tmp";
  if (!d) {
    errno = ENOENT;
    return -1;
  }
  size_t dlen = strlen(d);
  while (dlen > 1 && d[dlen - 1] == '/') dlen--;
  if (size < dlen + plen + 8) {
    errno = EINVAL;
    return -1;
  }
  snprintf(templ, size, "%.*s/%.*sXXXXXX", static_cast<int>(dlen), d, static_cast<int>(plen), prefix);
  return 0;
}

temp_directory *create_temp_dir(const char *prefix, const char *parent, bool report_failures) {
  size_t slot = cleanup_count;
  for (size_t i = 0; i < cleanup_count; i++)
    if (!cleanup_entries[i]) {
      slot = i;
      break;
    }
  if (slot == cleanup_count) {
    if (cleanup_count == cleanup_capacity) {
      size_t n = 2 * cleanup_capacity + 1;
      auto **grown = static_cast<temp_directory **>(xcalloc(n, sizeof(temp_directory *)));
      if (cleanup_capacity == 0) {
        at_fatal_signal(cleanup);
      } else {
        memcpy(grown, cleanup_entries, cleanup_count * sizeof(temp_directory *));
      }
      temp_directory **old = cleanup_entries;
      block_fatal_signals();
      cleanup_entries = grown;
      cleanup_capacity = n;
      unblock_fatal_signals();
      free(old);
    }
    cleanup_entries[cleanup_count] = nullptr;
    cleanup_count++;
  }

  auto *dir = static_cast<temp_directory *>(xmalloc(sizeof(temp_directory)));
  dir->path = nullptr;
  dir->report_failures = report_failures;
  dir->files = nullptr;
  dir->index = new std::unordered_map<std::string_view, temp_file *>;

  char templ[1024];
  if (path_search(templ, sizeof templ, parent, prefix, parent == nullptr) != 0) {
    error(0, errno, "cannot find a temporary directory, try setting $TMPDIR");
    delete dir->index;
    free(dir);
    return nullptr;
  }
  block_fatal_signals();
  char *made = mkdtemp(templ);
  int saved = errno;
  if (made) {
    dir->path = xstrdup(made);
    cleanup_entries[slot] = dir;
  }
  unblock_fatal_signals();
  if (!made) {
    error(0, saved, "cannot create a temporary directory using template \"%s\"", templ);
    delete dir->index;
    free(dir);
    return nullptr;
  }
  return dir;
}

const char *temp_dir_path(const temp_directory *dir) { return dir->path; }

void register_temp_file(temp_directory *dir, const char *name) {
  if (dir->index->count(name)) return;
  auto *f = static_cast<temp_file *>(xmalloc(sizeof(temp_file)));
  f->name = xstrdup(name);
  f->next = dir->files;
  f->prev = nullptr;
  dir->index->emplace(f->name, f);
  if (dir->files) dir->files->prev = f;
  // The entry is whole before the handler can reach it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  dir->files = f;
}

void unregister_temp_file(temp_directory *dir, const char *name) {
  auto it = dir->index->find(name);
  if (it == dir->index->end()) return;
  temp_file *f = it->second;
  dir->index->erase(it);
  // One store takes the entry out of the handler's forward walk; the
  // entry stays whole until then.
  if (f->prev)
    f->prev->next = f->next;
  else
    dir->files = f->next;
  if (f->next) f->next->prev = f->prev;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  free(f->name);
  free(f);
}

static int do_remove(temp_directory *dir, const char *name, bool is_dir) {
  if ((is_dir ? rmdir(name) : unlink(name)) != 0 && errno != ENOENT) {
    if (dir->report_failures)
      error(0, errno, is_dir ? "cannot remove temporary directory %s" : "cannot remove temporary file %s",
            name);
    return -1;
  }
  return 0;
}

int cleanup_temp_file(temp_directory *dir, const char *name) {
  int result = do_remove(dir, name, false);
  unregister_temp_file(dir, name);
  return result;
}

int cleanup_temp_dir(temp_directory *dir) {
  int result = 0;
  // No allocation: this runs at exit, perhaps after memory ran out.
  while (dir->files)
    if (cleanup_temp_file(dir, dir->files->name) != 0) result = -1;
  if (do_remove(dir, dir->path, true) != 0) result = -1;
  size_t i = 0;
  while (i < cleanup_count && cleanup_entries[i] != dir) i++;
  if (i == cleanup_count) abort();
  block_fatal_signals();
  if (i + 1 == cleanup_count) {
    cleanup_count = i;
    while (cleanup_count > 0 && !cleanup_entries[cleanup_count - 1]) cleanup_count--;
  } else {
    cleanup_entries[i] = nullptr;
  }
  unblock_fatal_signals();
  delete dir->index;
  free(dir->path);
  free(dir);
  return result;
}

// ------------------------------------------------------------ streams

// A descriptor opened but not yet listed, or unlisted but not yet closed,
// when a fatal signal arrives is closed by the kernel as the process ends:
// the handler closes descriptors only so that the files can go first.
FILE *fopen_temp(const char *name, const char *mode) {
  FILE *fp = fopen_safer(name, mode);
  if (!fp) return nullptr;
  int fd = fileno(fp);
  if (fd < 0) abort();
  if (descriptors_count == descriptors_capacity) {
    size_t n = descriptors_capacity ? 2 * descriptors_capacity : 8;
    int *grown = static_cast<int *>(xmalloc(n * sizeof(int)));
    if (descriptors_count) memcpy(grown, descriptors, descriptors_count * sizeof(int));
    int *old = descriptors;
    block_fatal_signals();
    descriptors = grown;
    unblock_fatal_signals();
    free(old);
    descriptors_capacity = n;
  }
  descriptors[descriptors_count] = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  descriptors_count = descriptors_count + 1;
  return fp;
}

int close_stream_temp(FILE *stream) {
  int fd = fileno(stream);
  size_t i = 0;
  while (i < descriptors_count && descriptors[i] != fd) i++;
  if (i == descriptors_count) abort();
  // The last entry moves into the gap before the count drops: the handler
  // sees it once or twice, never a stale one.
  descriptors[i] = descriptors[descriptors_count - 1];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  descriptors_count = descriptors_count - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return close_stream(stream);
}
