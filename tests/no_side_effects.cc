// Test helper: runs a command under a system-call filter that kills it
// (by SIGSYS) the moment it starts another process or program, or creates,
// opens for writing, renames or removes a file. Used to show that qz
// --safer gives its input no such power whatever the input is.
// Usage: qz_no_side_effects COMMAND [ARGUMENT...]
// Exits 77 where the filter cannot be installed (not Linux on x86-64).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__linux__) && defined(__x86_64__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <vector>

namespace {

std::vector<sock_filter> program;

void statement(uint16_t code, uint32_t k) { program.push_back(BPF_STMT(code, k)); }
void jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) { program.push_back(BPF_JUMP(code, k, jt, jf)); }

constexpr uint32_t arg_low(int i) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i); }
constexpr uint32_t arg_high(int i) { return arg_low(i) + 4; }

// The system call number is loaded; kill on any of these.
void kill_calls(std::initializer_list<long> calls) {
  for (long nr : calls) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1);
    statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  }
}

// Kill call nr when its flags argument asks for writing or creating.
void kill_writing_open(long nr, int flags_arg) {
  const uint32_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;
  jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4);
  statement(BPF_LD | BPF_W | BPF_ABS, arg_low(flags_arg));
  jump(BPF_JMP | BPF_JSET | BPF_K, writing, 0, 1);
  statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  // The one program this helper may start is the command itself: its
  // execve passes this very pointer, and no later one can.
  const uint64_t path = reinterpret_cast<uintptr_t>(argv[1]);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 0, 6);
  statement(BPF_LD | BPF_W | BPF_ABS, arg_low(0));
  jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(path), 0, 2);
  statement(BPF_LD | BPF_W | BPF_ABS, arg_high(0));
  jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(path >> 32), 1, 0);
  statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  kill_calls({SYS_execveat, SYS_fork, SYS_vfork, SYS_clone, SYS_clone3, SYS_creat, SYS_mkdir, SYS_mkdirat,
              SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat, SYS_rmdir, SYS_link,
              SYS_linkat, SYS_symlink, SYS_symlinkat, SYS_truncate, SYS_mknod, SYS_mknodat, SYS_openat2});
  kill_writing_open(SYS_open, 1);
  kill_writing_open(SYS_openat, 2);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);

  sock_fprog prog = {static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
    fprintf(stderr, "%s: cannot install the system-call filter: %s\n", argv[0], strerror(errno));
    return 77;
  }
  execv(argv[1], argv + 1);
  fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], strerror(errno));
  return 126;
}

#else

int main(int, char **argv) {
  fprintf(stderr, "%s: no system-call filter on this platform\n", argv[0]);
  return 77;
}

#endif
