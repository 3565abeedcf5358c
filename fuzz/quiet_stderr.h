// Sends what a fuzzed call writes to standard error to /dev/null, so that
// expected diagnostics do not bury the fuzzer's own reports. Works on the
// descriptor: some C libraries do not let a program reassign stderr.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct quiet_stderr {
  int saved;
  quiet_stderr() {
    fflush(stderr);
    saved = dup(STDERR_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDERR_FILENO);
      close(devnull);
    }
  }
  ~quiet_stderr() {
    fflush(stderr);
    if (saved >= 0) {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
  }
};
