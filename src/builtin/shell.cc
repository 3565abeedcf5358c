// Shell and temporary-file builtins: syscmd, esyscmd and sysval, which
// run commands through the shell, and mkstemp and maketemp.
#include <cerrno>

#include <unistd.h>

#include "lib/spawn.h"
#include "src/builtin/builtin.h"

static int sysval;  // how the last syscmd or esyscmd ended

#ifdef QZ_SANDBOXED
// Fuzzing and fuzz replay feed arbitrary input: no command may run.
static const char SHELL_PATH[] = "/nonexistent/qz-sandboxed-shell";
#else
static const char SHELL_PATH[] = QZ_SHELL;
#endif

// sysval from a child's status: its exit code, or the signal times 256.
static void set_sysval(int status, int termsig, const char *command) {
  if (termsig) {
    qz_assert(status == 127, "the status of a command killed by a signal is not 127");
    sysval = termsig << 8;
    return;
  }
  sysval = status;
  if (status == 127 && errno) qz_error(warning_status, errno, "cannot run command `%s'", command);
}

// The shell and its arguments for the command of syscmd or esyscmd, in
// shell_argv; false when there is nothing to run (sysval is then 0).
// Output streams are flushed first, so the command's output follows
// everything written so far.
static bool shell_command(builtin_function *self, int argc, token_value **argv, char *shell_argv[4]) {
  if (bad_argc(argv[0], argc, 2, 2) || !*ARG(argc, argv, 1)) {
    sysval = 0;
    return false;
  }
  if (!safer_allows(self, argv[0])) {
    sysval = 127;  // as for a command that could not be run
    return false;
  }
  debug_flush_files();
  errno = 0;
  shell_argv[0] = const_cast<char *>("sh");
  shell_argv[1] = const_cast<char *>("-c");
  shell_argv[2] = const_cast<char *>(ARG(argc, argv, 1));
  shell_argv[3] = nullptr;
  return true;
}

void qz_syscmd(obstack *, int argc, token_value **argv) {
  char *shell_argv[4];
  if (!shell_command(qz_syscmd, argc, argv, shell_argv)) return;
  const char *command = shell_argv[2];
  int termsig;
  int status = execute(ARG(argc, argv, 0), SHELL_PATH, shell_argv, &termsig);
  set_sysval(status, termsig, command);
}

void qz_esyscmd(obstack *obs, int argc, token_value **argv) {
  char *shell_argv[4];
  if (!shell_command(qz_esyscmd, argc, argv, shell_argv)) return;
  const char *command = shell_argv[2];
  int fd;
  pid_t child = create_pipe_in(ARG(argc, argv, 0), SHELL_PATH, shell_argv, &fd);
  if (child < 0) {
    qz_error(warning_status, errno, "cannot run command `%s'", command);
    sysval = 127;
    return;
  }
  FILE *pipe = fdopen(fd, "r");
  if (!pipe) {
    qz_error(warning_status, errno, "cannot run command `%s'", command);
    sysval = 127;
    close(fd);
    return;
  }
  for (;;) {
    if (obstack_room(obs) == 0) {
      int c = getc(pipe);
      if (c == EOF) break;
      obstack_1grow(obs, static_cast<char>(c));
      continue;
    }
    size_t n = fread(obs->next_free, 1, obstack_room(obs), pipe);
    if (n == 0) break;
    obs->next_free += n;
  }
  if (ferror(pipe) || fclose(pipe) != 0) qz_error(EXIT_FAILURE, errno, "cannot read pipe");
  errno = 0;
  int termsig;
  int status = wait_subprocess(child, ARG(argc, argv, 0), true, &termsig);
  set_sysval(status, termsig, command);
}

void qz_sysval(obstack *obs, int, token_value **) { shipout_int(obs, sysval); }

static void mkstemp_helper(obstack *obs, const char *name, const char *templ, size_t length) {
  size_t start = obstack_object_size(obs);
  obstack_grow(obs, lquote.text, lquote.length);
  size_t name_start = obstack_object_size(obs);
  obstack_grow(obs, templ, length);
  size_t xs = 0;
  while (xs < 6 && xs < length && templ[length - 1 - xs] == 'X') xs++;
  obstack_grow(obs, "XXXXXX", 6 - xs);
  obstack_1grow(obs, '\0');
  errno = 0;
  int fd = mkstemp_safer(obstack_base(obs) + name_start);
  if (fd < 0) {
    int e = errno;
    obstack_blank(obs, -static_cast<ptrdiff_t>(obstack_object_size(obs) - start));
    qz_error(0, e, "%s: cannot create tempfile `%s'", name, templ);
    return;
  }
  close(fd);
  obstack_blank(obs, -1);
  obstack_grow(obs, rquote.text, rquote.length);
}

void qz_mkstemp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2) || !safer_allows(qz_mkstemp, argv[0])) return;
  const char *templ = ARG(argc, argv, 1);
  mkstemp_helper(obs, ARG(argc, argv, 0), templ, strlen(templ));
}

void qz_maketemp(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, 2) || !safer_allows(qz_maketemp, argv[0])) return;
  const char *templ = ARG(argc, argv, 1);
  size_t n = strlen(templ);
  if (!no_zor_extensions) {
    mkstemp_helper(obs, ARG(argc, argv, 0), templ, n);
    return;
  }
  // The traditional form: trailing X characters become the process id.
  qz_error(warning_status, 0, "recommend using mkstemp instead");
  size_t i = n;
  while (i > 1 && templ[i - 1] == 'X') i--;
  obstack_grow(obs, templ, i);
  char pid[32];
  snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
  size_t k = n - i, plen = strlen(pid);
  if (plen > k) {
    obstack_grow(obs, pid + plen - k, k);
  } else {
    for (size_t z = plen; z < k; z++) obstack_1grow(obs, '0');
    obstack_grow(obs, pid, plen);
  }
}
