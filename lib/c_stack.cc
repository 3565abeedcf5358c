// Stack-overflow detection: a SIGSEGV handler on an alternate signal stack
// decides whether the fault hit the stack's guard region.
#include "lib/c_stack.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#ifdef __APPLE__
#include <sys/ucontext.h>  // the context layout, without the old routines
#else
#include <ucontext.h>
#endif
#include <unistd.h>

#include "lib/error.h"
#include "lib/xalloc.h"

// The platform may need more than 8 KiB for a signal frame (wide vector
// registers); the buffer is sized for that and checked at install time.
static constexpr size_t ALT_STACK_SIZE = 64 * 1024;
alignas(64) static char alternate_stack[ALT_STACK_SIZE];

static void (*segv_action)(int);
static uintptr_t stack_base;  // an address near the outermost frame
static bool grows_down;
static uintptr_t page_size;
static uintptr_t stack_limit;  // size limit of the stack, 0 if unknown

static void null_action(int) {}

static void write_str(const char *s) {
  ssize_t r = write(STDERR_FILENO, s, strlen(s));
  (void)r;
}

__attribute__((noinline)) static bool find_direction(volatile char *outer) {
  volatile char inner = 0;
  return &inner < outer;
}

// The stack pointer of the interrupted context, where the system's
// context layout is known here; 0 elsewhere, and the stack's size limit
// stands in for it.
static uintptr_t context_sp(void *context) {
  [[maybe_unused]] auto *uc = static_cast<ucontext_t *>(context);
#if defined(__APPLE__) && defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext->__ss.__rsp);
#elif defined(__APPLE__) && defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext->__ss.__sp);
#elif defined(__linux__) && defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__linux__) && defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__linux__) && defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#elif defined(__linux__) && defined(__powerpc64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gp_regs[1]);
#elif defined(__FreeBSD__) && defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.mc_rsp);
#else
  return 0;
#endif
}

static bool is_overflow(siginfo_t *info, void *context) {
  if (info->si_code <= 0) return false;  // sent by a process, not a fault
  uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t sp = context_sp(context);
  uintptr_t lo, hi;  // the interrupted stack plus one page past its end
  if (grows_down) {
    hi = stack_base;
    if (sp)
      lo = sp;
    else
      lo = stack_limit && stack_limit < stack_base ? stack_base - stack_limit : 0;
    lo = lo > page_size ? lo - page_size : 0;
  } else {
    lo = stack_base;
    hi = sp ? sp : stack_base + stack_limit;
    hi += page_size;
  }
  return lo <= addr && addr <= hi;
}

void (*c_stack_overflow_epilogue)();

static void segv_handler(int signo, siginfo_t *info, void *context) {
  if (is_overflow(info, context)) {
    segv_action(0);
    write_str(program_name ? program_name : "qz");
    write_str(": stack overflow\n");
    if (c_stack_overflow_epilogue) c_stack_overflow_epilogue();
    _exit(exit_failure);
  }
  segv_action(signo);
  write_str(program_name ? program_name : "qz");
  write_str(": program error\n");
  raise(signo);
  abort();
}

int c_stack_action(void (*action)(int)) {
  stack_t st;
  st.ss_sp = alternate_stack;
  st.ss_size = sizeof alternate_stack;
  st.ss_flags = 0;
#ifdef _SC_MINSIGSTKSZ
  long min = sysconf(_SC_MINSIGSTKSZ);
  if (min > 0 && static_cast<size_t>(min) > sizeof alternate_stack) return -1;
#endif
  if (sigaltstack(&st, nullptr) != 0) return -1;

  volatile char here = 0;
  stack_base = reinterpret_cast<uintptr_t>(&here);
  grows_down = find_direction(&here);
  page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct rlimit rl;
  stack_limit = getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                    ? static_cast<uintptr_t>(rl.rlim_cur)
                    : 0;
  segv_action = action ? action : null_action;

  struct sigaction act;
  memset(&act, 0, sizeof act);
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_ONSTACK | SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
  act.sa_sigaction = segv_handler;
  return sigaction(SIGSEGV, &act, nullptr);
}
