// Child processes: creation with posix_spawn, the registry that the exit
// handler and the fatal-signal action walk, and status collection.
#include "lib/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/error.h"
#include "lib/stream.h"
#include "lib/tempdir.h"
#include "lib/xalloc.h"

// Runs programs as children and turns the way each one ends into an exit code plus a signal
// number. execute starts a child and waits at once, while create_pipe_in returns with the child
// running, so its caller reads the pipe and then calls wait_subprocess. Both go through
// start_child, which enters the child in the slaves table; wait_subprocess clears the entry once
// the child is reaped.
extern char **environ;

// The registry is read by a signal handler: a pid is stored before its
// used flag is set, and a grown array is filled before it is published.
struct slave_entry {
  volatile sig_atomic_t used;
  volatile pid_t child;
};

static slave_entry static_slaves[32];
static slave_entry *volatile slaves = static_slaves;
// Slots in use so far, not running children: a slot below this count may be free.
static volatile size_t slaves_count;
static size_t slaves_allocated = 32;
static bool cleanup_slaves_registered;

static void cleanup_slaves() {
  while (slaves_count > 0) {
    size_t i = slaves_count - 1;
    // Lowered before kill, so a fatal signal arriving during the kill starts its own walk below
    // this slot.
    slaves_count = i;
    if (slaves[i].used) kill(slaves[i].child, SIGHUP);
  }
}

static void register_slave_subprocess(pid_t child) {
  if (!cleanup_slaves_registered) {
    atexit(cleanup_slaves);
    at_fatal_signal(cleanup_slaves);
    cleanup_slaves_registered = true;
  }
  for (size_t i = 0; i < slaves_count; i++)
    if (!slaves[i].used) {
      slaves[i].child = child;
      slaves[i].used = 1;
      return;
    }
  if (slaves_count == slaves_allocated) {
    // With 32 slots all used, a 33rd child grows the table to 64 and takes index 32.
    size_t n = 2 * slaves_allocated;
    auto *grown = static_cast<slave_entry *>(malloc(n * sizeof(slave_entry)));
    if (!grown) {
      // The child has no slot yet, so cleanup_slaves could not reach it.
      kill(child, SIGHUP);
      xalloc_die();
    }
    for (size_t i = 0; i < slaves_count; i++) {
      grown[i].child = slaves[i].child;
      grown[i].used = slaves[i].used;
    }
    slave_entry *old = slaves;
    slaves = grown;
    slaves_allocated = n;
    if (old != static_slaves) free(old);
  }
  slaves[slaves_count].child = child;
  slaves[slaves_count].used = 1;
  slaves_count = slaves_count + 1;
}

// A reaped child's id can be reused by the system, so a slot left set could send SIGHUP to an
// unrelated process.
static void unregister_slave_subprocess(pid_t child) {
  for (size_t i = 0; i < slaves_count; i++)
    if (slaves[i].used && slaves[i].child == child) slaves[i].used = 0;
}

int pipe_safer(int fds[2]) {
  // Both ends close on exec: the process is single-threaded, so no other
  // thread can start a child between the two calls.
  if (pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; i++)
    if (set_cloexec_flag(fds[i], true) != 0) {
      int saved = errno;
      close(fds[0]);
      close(fds[1]);
      errno = saved;
      return -1;
    }
  for (int i = 0; i < 2; i++) {
    // With descriptor 0 closed, pipe may return 0 and 3; the 0 is moved to 4. start_child relies
    // on this: a write end already at 1 would be closed right after its dup2.
    if (fds[i] > 2) continue;
    int moved = dup_safer(fds[i]);
    int saved = errno;
    close(fds[i]);
    if (moved < 0) {
      close(fds[1 - i]);
      errno = saved;
      return -1;
    }
    fds[i] = moved;
  }
  return 0;
}

// Starts a child with the signal mask it had before the fatal signals were
// blocked; pipe_fds, when given, becomes its standard output.
static pid_t start_child(const char *name, const char *path, char *const *argv, const int *pipe_fds) {
  sigset_t saved_mask;
  // Reads the mask without changing it, and must come before the blocking, or the child would
  // start with fatal signals blocked.
  sigprocmask(SIG_SETMASK, nullptr, &saved_mask);
  // Stays in force until the child is registered; a fatal signal in between would leave it running
  // without SIGHUP.
  block_fatal_signals();

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  int err = posix_spawnattr_init(&attr);
  bool attr_ok = err == 0, actions_ok = false;
  if (!err) err = posix_spawnattr_setsigmask(&attr, &saved_mask);
  if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  if (!err && pipe_fds) {
    err = posix_spawn_file_actions_init(&actions);
    actions_ok = err == 0;
    // The duplicate on descriptor 1 does not inherit close-on-exec, so it survives into the new
    // program.
    if (!err) err = posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (!err) err = posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    if (!err) err = posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  }
  pid_t child = -1;
  if (!err) err = posix_spawn(&child, path, actions_ok ? &actions : nullptr, &attr, argv, environ);
  if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  if (attr_ok) posix_spawnattr_destroy(&attr);
  if (err) {
    unblock_fatal_signals();
    error(0, err, "%s subprocess failed", name);
    // Set last, since the calls above may change errno.
    errno = err;
    return -1;
  }
  register_slave_subprocess(child);
  unblock_fatal_signals();
  return child;
}

int wait_subprocess(pid_t child, const char *name, bool quiet, int *termsig) {
  *termsig = 0;
  int status;
  for (;;) {
    pid_t r = waitpid(child, &status, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (!quiet) error(0, errno, "%s subprocess", name);
      return 127;
    }
    if (!WIFSTOPPED(status)) break;
  }
  unregister_slave_subprocess(child);
  if (WIFSIGNALED(status)) {
    *termsig = WTERMSIG(status);
    // No message here: a nonzero *termsig tells this 127 from an exit with code 127.
    return 127;
  }
  if (!WIFEXITED(status)) abort();
  int code = WEXITSTATUS(status);
  if (code == 127 && !quiet) error(0, 0, "%s subprocess failed", name);
  return code;
}

int execute(const char *name, const char *path, char *const *argv, int *termsig) {
  pid_t child = start_child(name, path, argv, nullptr);
  if (child < 0) {
    *termsig = 0;
    return 127;
  }
  return wait_subprocess(child, name, false, termsig);
}

pid_t create_pipe_in(const char *name, const char *path, char *const *argv, int *fd) {
  int fds[2];
  if (pipe_safer(fds) != 0) error(EXIT_FAILURE, errno, "cannot create pipe");
  pid_t child = start_child(name, path, argv, fds);
  if (child < 0) {
    int saved = errno;
    close(fds[0]);
    close(fds[1]);
    errno = saved;
    return -1;
  }
  // While the parent holds a write end, reading the pipe never reaches end of file.
  close(fds[1]);
  *fd = fds[0];
  return child;
}
