// Child processes run through posix_spawn with the fatal signals blocked
// around their creation, a registry of running children that get SIGHUP
// when the process exits or dies, and the collection of their status.
#pragma once
#include <sys/types.h>

// Runs path with argv (descriptors and environment inherited), waits, and
// returns the exit code, or 127 with *termsig set when killed by a signal
// or when the child could not run.
int execute(const char *name, const char *path, char *const *argv, int *termsig);
// Starts path with its standard output on a new pipe whose read end is
// stored in *fd; returns the child's id, or -1 with errno set.
pid_t create_pipe_in(const char *name, const char *path, char *const *argv, int *fd);
int wait_subprocess(pid_t child, const char *name, bool quiet, int *termsig);
int pipe_safer(int fds[2]);
