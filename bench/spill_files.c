/* The file-system work of n spilled diversions without the macro
   processor: n files of two bytes created, written and closed, then each
   opened, read, closed and removed, in one directory under TMPDIR. What
   this costs at a given n is the floor under qz's time for one byte to
   each of n diversions, which makes as many spill files.
   Usage: spill_files N   (prints the seconds taken) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  long n = atol(argv[1]);
  const char *tmp = getenv("TMPDIR");
  char dir[4096];
  snprintf(dir, sizeof dir, "%s/spillXXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(dir)) return perror("mkdtemp"), 1;
  char name[4200], buf[16];
  double start = now();
  for (long i = 0; i < n; i++) {
    snprintf(name, sizeof name, "%s/qz-%ld", dir, i);
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, "x ", 2) != 2 || close(fd) != 0) return perror(name), 1;
  }
  for (long i = 0; i < n; i++) {
    snprintf(name, sizeof name, "%s/qz-%ld", dir, i);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buf, sizeof buf) != 2 || close(fd) != 0 || unlink(name) != 0)
      return perror(name), 1;
  }
  rmdir(dir);
  printf("%.3f\n", now() - start);
  return 0;
}
