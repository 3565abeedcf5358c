// The files a run writes about itself when it ends (the dependency file and
// the macro profile): the exit handler that writes them whatever way the
// run ends, and the writing of a file whole, so that a reader sees either
// the old content or the complete new one.
#include "src/qz.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/tempdir.h"

// Where a file being written whole goes until it is complete.
struct report_file {
  FILE *fp;
  char *path;  // the file a temporary one is renamed over, or null
  char *temp;  // the temporary one
};

static bool report_open(report_file *r, const char *name) {
  r->path = r->temp = nullptr;
  if (strcmp(name, "-") == 0) {
    // After the run's output; write errors are reported when standard
    // output is closed.
    r->fp = stdout;
    return true;
  }
  // A symbolic link stays: the file it leads to is replaced.
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) r->path = realpath(name, nullptr);
  if (!r->path) r->path = xstrdup(name);
  // Something that is not a regular file (a terminal, a pipe) cannot be
  // replaced by a rename: it is written in place.
  if (stat(r->path, &st) == 0 && !S_ISREG(st.st_mode)) {
    free(r->path);
    r->path = nullptr;
    r->fp = fopen_safer(name, "w");
    return r->fp != nullptr;
  }
  // A temporary file beside it, so that the rename stays on one file
  // system. A fatal signal waits until it is renamed or removed, so that
  // it never stays behind.
  block_fatal_signals();
  size_t length = strlen(r->path);
  r->temp = static_cast<char *>(xmalloc(length + sizeof ".XXXXXX"));
  memcpy(r->temp, r->path, length);
  memcpy(r->temp + length, ".XXXXXX", sizeof ".XXXXXX");
  int fd = mkstemp_safer(r->temp);
  if (fd >= 0) {
    // The mode a newly created file gets, rather than the private one of a
    // temporary file.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) == 0 && (r->fp = fdopen(fd, "w")) != nullptr) return true;
    int e = errno;
    close(fd);
    unlink(r->temp);
    errno = e;
  }
  free(r->temp);
  free(r->path);
  unblock_fatal_signals();
  return false;
}

static bool report_close(report_file *r) {
  if (r->fp == stdout) return true;
  bool ok = close_stream(r->fp) == 0;
  if (r->path) {
    if (ok) ok = rename(r->temp, r->path) == 0;
    int e = errno;
    if (!ok) unlink(r->temp);
    free(r->temp);
    free(r->path);
    unblock_fatal_signals();
    errno = e;
  }
  return ok;
}

bool write_report(const char *name, void (*fill)(FILE *fp, void *data), void *data) {
  report_file r;
  bool ok = report_open(&r, name);
  if (ok) {
    fill(r.fp, data);
    ok = report_close(&r);
  }
  if (!ok) error(0, errno, "cannot write `%s'", name);
  return ok;
}

// Runs at exit, before standard input and output are closed. A file that
// could not be written makes the exit status a failure: the standard
// streams are then closed here, as the handler after this one would have.
static void write_reports() {
  bool ok = depfile_write();
  if (!profile_write()) ok = false;
  if (ok) return;
  close_stdin();
  _exit(exit_failure);
}

void start_reports(const char *freeze_file) {
  bool depfile_on = depfile_start(freeze_file);
  bool profile_on = profile_start();
  if (depfile_on || profile_on) atexit(write_reports);
}
