// Test helper: runs a command under a system-call filter that kills it the
// moment it starts another process or program, or creates, opens for
// writing, renames or removes a file, with one exception: given
// --spill-dir DIR, the command may make qz's own spill directory directly
// inside DIR (DIR/qz- and six letters or digits), create, write, rename
// and remove the spill files in it (qz- and a number) and remove it again.
// Used to show that qz --safer gives its input no other such power
// whatever the input is.
// Usage: qz_no_side_effects [--spill-dir DIR] COMMAND [ARGUMENT...]
// Exits as the command does, 159 when it was killed (by SIGSYS for a new
// process, by this helper for a file: the call refused is then named on
// standard error), and 77 where the filter cannot be installed (not Linux
// on x86-64).
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__linux__) && defined(__x86_64__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

std::vector<sock_filter> program;

void statement(uint16_t code, uint32_t k) { program.push_back(BPF_STMT(code, k)); }
void jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) { program.push_back(BPF_JUMP(code, k, jt, jf)); }

constexpr uint32_t arg_low(int i) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i); }
constexpr uint32_t arg_high(int i) { return arg_low(i) + 4; }

// The system call number is loaded; these calls end with action.
void on_calls(std::initializer_list<long> calls, uint32_t action) {
  for (long nr : calls) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1);
    statement(BPF_RET | BPF_K, action);
  }
}

const uint32_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;

// Call nr ends with action when its flags argument asks for writing or
// creating.
void on_writing_open(long nr, int flags_arg, uint32_t action) {
  jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4);
  statement(BPF_LD | BPF_W | BPF_ABS, arg_low(flags_arg));
  jump(BPF_JMP | BPF_JSET | BPF_K, writing, 0, 1);
  statement(BPF_RET | BPF_K, action);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
}

// The calls on file names that the supervisor judges: every one that
// makes, writes, renames or removes a file the spill files need. The
// others that change the file system are killed outright.
void build_filter(const char *command, bool supervised) {
  const uint32_t judge = supervised ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_KILL_PROCESS;
  // The one program the command's process may start is the command itself:
  // its execve passes this very pointer, and no later one can.
  const uint64_t path = reinterpret_cast<uintptr_t>(command);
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
  on_calls({SYS_execveat, SYS_fork, SYS_vfork, SYS_clone, SYS_clone3, SYS_link, SYS_linkat, SYS_symlink,
            SYS_symlinkat, SYS_truncate, SYS_mknod, SYS_mknodat, SYS_openat2},
           SECCOMP_RET_KILL_PROCESS);
  on_calls({SYS_creat, SYS_mkdir, SYS_mkdirat, SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink,
            SYS_unlinkat, SYS_rmdir},
           judge);
  on_writing_open(SYS_open, 1, judge);
  on_writing_open(SYS_openat, 2, judge);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
}

// ----------------------------------------------------------- the judge

std::string spill_parent;  // DIR of --spill-dir

// DIR/qz- and six letters or digits: the length of that prefix of name, or 0.
size_t spill_dir_prefix(const std::string &name) {
  const std::string head = spill_parent + "/qz-";
  if (name.compare(0, head.size(), head) != 0 || name.size() < head.size() + 6) return 0;
  for (size_t i = head.size(); i < head.size() + 6; i++)
    if (!isalnum(static_cast<unsigned char>(name[i]))) return 0;
  return head.size() + 6;
}

bool is_spill_dir(const std::string &name) {
  size_t n = spill_dir_prefix(name);
  return n && n == name.size();
}

bool is_spill_file(const std::string &name) {
  size_t n = spill_dir_prefix(name);
  if (!n || name.compare(n, 4, "/qz-") != 0 || name.size() == n + 4) return false;
  for (size_t i = n + 4; i < name.size(); i++)
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The NUL-terminated string at address in process pid, read page by page.
bool read_string(pid_t pid, uint64_t address, std::string *out) {
  out->clear();
  while (out->size() < 4096) {
    char buf[256];
    size_t want = sizeof buf - (address % sizeof buf);  // never across a page
    iovec local = {buf, want}, remote = {reinterpret_cast<void *>(address), want};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; i++) {
      if (!buf[i]) return true;
      *out += buf[i];
    }
    address += static_cast<uint64_t>(n);
  }
  return false;
}

bool same_spill_dir(const std::string &a, const std::string &b) {
  size_t n = spill_dir_prefix(a);
  return n && n == spill_dir_prefix(b) && a.compare(0, n, b, 0, n) == 0;
}

// Whether the call may go on; *what names it for a refusal.
bool allowed(const seccomp_notif &req, std::string *what) {
  const auto &a = req.data.args;
  std::string name, to;
  auto file = [&](const char *call, uint64_t address) {
    *what = call;
    return read_string(req.pid, address, &name) && is_spill_file(name);
  };
  auto dir = [&](const char *call, uint64_t address) {
    *what = call;
    return read_string(req.pid, address, &name) && is_spill_dir(name);
  };
  // Both names spill files of one directory.
  auto rename = [&](const char *call, uint64_t from_address, uint64_t to_address) {
    *what = call;
    bool ok = read_string(req.pid, from_address, &name) && read_string(req.pid, to_address, &to);
    ok = ok && is_spill_file(name) && is_spill_file(to) && same_spill_dir(name, to);
    name += ", " + to;
    return ok;
  };
  bool ok = false;
  switch (req.data.nr) {
    case SYS_open:
      ok = file("open", a[0]);
      break;
    case SYS_openat:
      ok = file("openat", a[1]);
      break;
    case SYS_creat:
      ok = file("creat", a[0]);
      break;
    case SYS_unlink:
      ok = file("unlink", a[0]);
      break;
    case SYS_unlinkat:
      ok = (a[2] & AT_REMOVEDIR) ? dir("unlinkat", a[1]) : file("unlinkat", a[1]);
      break;
    case SYS_mkdir:
      ok = dir("mkdir", a[0]);
      break;
    case SYS_mkdirat:
      ok = dir("mkdirat", a[1]);
      break;
    case SYS_rmdir:
      ok = dir("rmdir", a[0]);
      break;
    case SYS_rename:
      ok = rename("rename", a[0], a[1]);
      break;
    case SYS_renameat:
      ok = rename("renameat", a[1], a[3]);
      break;
    case SYS_renameat2:
      ok = rename("renameat2", a[1], a[3]) && a[4] == 0;
      break;
    default:
      *what = "system call " + std::to_string(req.data.nr);
  }
  *what += "(" + name + ")";
  return ok;
}

int status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return 1;
}

// Answers the filter's questions until the command is gone.
int supervise(pid_t child, int listener, const char *self) {
  for (;;) {
    pollfd p = {listener, POLLIN, 0};
    int r = poll(&p, 1, 100);
    int wstatus;
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & POLLIN)) {
      seccomp_notif req;
      memset(&req, 0, sizeof req);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) continue;
      std::string what;
      bool ok = allowed(req, &what);
      // The call must still be waiting for the answer: what was read is
      // then what the call uses.
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &req.id) != 0) continue;
      seccomp_notif_resp resp;
      memset(&resp, 0, sizeof resp);
      resp.id = req.id;
      if (ok) {
        resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
        continue;
      }
      fprintf(stderr, "%s: refused %s\n", self, what.c_str());
      kill(child, SIGKILL);
      waitpid(child, &wstatus, 0);
      return 128 + SIGSYS;
    }
    if (r > 0 && (p.revents & (POLLHUP | POLLERR))) break;
    if (waitpid(child, &wstatus, WNOHANG) == child) return status_of(wstatus);
  }
  int wstatus;
  if (waitpid(child, &wstatus, 0) != child) return 1;
  return status_of(wstatus);
}

// One byte that carries one descriptor over a local socket (used in place:
// it points into itself).
struct descriptor_message {
  char data = 0;
  iovec iov = {&data, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr msg = {};
  descriptor_message() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
};

int send_descriptor(int socket, int fd) {
  descriptor_message m;
  cmsghdr *c = CMSG_FIRSTHDR(&m.msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(c), &fd, sizeof fd);
  return sendmsg(socket, &m.msg, 0) == 1 ? 0 : -1;
}

int receive_descriptor(int socket) {
  descriptor_message m;
  if (recvmsg(socket, &m.msg, 0) != 1) return -1;
  cmsghdr *c = CMSG_FIRSTHDR(&m.msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  const char *self = argv[0];
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--spill-dir") == 0) {
    spill_parent = argv[2];
    while (spill_parent.size() > 1 && spill_parent.back() == '/') spill_parent.pop_back();
    if (spill_parent.empty() || spill_parent[0] != '/') {
      fprintf(stderr, "%s: the spill directory's parent must be an absolute name\n", self);
      return 2;
    }
    first = 3;
  }
  if (argc <= first) {
    fprintf(stderr, "usage: %s [--spill-dir DIR] COMMAND [ARGUMENT...]\n", self);
    return 2;
  }
  const bool supervised = !spill_parent.empty();
  build_filter(argv[first], supervised);
  sock_fprog prog = {static_cast<unsigned short>(program.size()), program.data()};

  int sockets[2] = {-1, -1};
  if (supervised && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    fprintf(stderr, "%s: socketpair: %s\n", self, strerror(errno));
    return 2;
  }
  pid_t child = supervised ? fork() : 0;
  if (child < 0) {
    fprintf(stderr, "%s: fork: %s\n", self, strerror(errno));
    return 2;
  }
  if (child == 0) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      fprintf(stderr, "%s: cannot install the system-call filter: %s\n", self, strerror(errno));
      return 77;
    }
    long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                            supervised ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &prog);
    if (listener < 0) {
      fprintf(stderr, "%s: cannot install the system-call filter: %s\n", self, strerror(errno));
      return 77;
    }
    if (supervised) {
      if (send_descriptor(sockets[1], static_cast<int>(listener)) != 0) _exit(2);
      close(static_cast<int>(listener));
      close(sockets[1]);
    }
    execv(argv[first], argv + first);
    fprintf(stderr, "%s: cannot run %s: %s\n", self, argv[first], strerror(errno));
    _exit(126);
  }
  close(sockets[1]);
  int listener = receive_descriptor(sockets[0]);
  close(sockets[0]);
  if (listener < 0) {
    // The child ended before it had a filter: its status says why.
    int wstatus;
    if (waitpid(child, &wstatus, 0) != child) return 2;
    return status_of(wstatus);
  }
  return supervise(child, listener, self);
}

#else

int main(int, char **argv) {
  fprintf(stderr, "%s: no system-call filter on this platform\n", argv[0]);
  return 77;
}

#endif
