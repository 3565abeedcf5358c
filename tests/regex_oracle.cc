// The reference wrapper of the C library's regular-expression extension
// interface, in the dialect of no syntax bits: \( \) groups, \|
// alternation, literal braces, context anchors that also match at embedded
// newlines, the word and white-space operators (\< \> \b \B \w \W \s \S)
// and the subject anchors \` and \'. Then the comparison of it with the
// program's engine.
#include "tests/regex_oracle.h"
#include "tests/regex_check.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/xalloc.h"

// The index just past the bracket expression that opens at p[i]: its
// members are literal bytes, collating symbols [.x.] and equivalence
// classes [=x=]; a closing bracket first (after any ^) is a member.
static size_t bracket_end(const char *p, size_t i, size_t n) {
  size_t j = i + 1;
  if (j < n && p[j] == '^') j++;
  if (j < n && p[j] == ']') j++;
  while (j < n && p[j] != ']') {
    if (p[j] == '[' && j + 1 < n && (p[j + 1] == '.' || p[j + 1] == '=')) {
      char kind = p[j + 1];
      j += 2;
      while (j + 1 < n && !(p[j] == kind && p[j + 1] == ']')) j++;
      j += 2;
    } else {
      j++;
    }
  }
  return j < n ? j + 1 : n;
}

// The library compiles each repetition operator applied to another one as
// a further nesting level, and its memory doubles with each: a pattern of
// a letter and fifty plus signs needs gigabytes. A run of operators is
// equivalent to one: all plus signs repeat one or more times, all question
// marks zero or one time, any other mix zero or more times. Runs are
// collapsed before compiling; characters that are literal where they stand
// (a leading operator, one after an opening group, an alternation, an
// anchor or a word assertion), escapes and bracket expressions are left as
// they are.
static bool collapse_repetitions(const char *p, size_t n, std::string *out) {
  bool changed = false;
  bool after_atom = false;      // an operator here repeats what precedes it
  bool anchor_position = true;  // a circumflex here is an anchor
  char run = 0;                 // the operator the pending run amounts to
  size_t run_length = 0;
  out->clear();
  auto flush = [&]() {
    if (run_length) out->push_back(run);
    if (run_length > 1) changed = true;
    run_length = 0;
  };
  for (size_t i = 0; i < n;) {
    char c = p[i];
    if ((c == '*' || c == '+' || c == '?') && after_atom) {
      run = run_length == 0 ? c : (run == c && c != '*' ? c : '*');
      run_length++;
      i++;
      continue;
    }
    flush();
    size_t start = i;
    if (c == '\\' && i + 1 < n) {
      char e = p[i + 1];
      i += 2;
      if (e == '(' || e == '|') {
        after_atom = false;
        anchor_position = true;
      } else if (e == '`' || e == '\'' || e == 'b' || e == 'B' || e == '<' || e == '>') {
        // Like an anchor: an operator right after it is a literal.
        after_atom = false;
        anchor_position = false;
      } else {
        after_atom = true;
        anchor_position = false;
      }
    } else if (c == '[') {
      i = bracket_end(p, i, n);
      after_atom = true;
      anchor_position = false;
    } else if (c == '^' && anchor_position) {
      i++;
      after_atom = false;
      anchor_position = false;
    } else {
      i++;
      after_atom = true;
      anchor_position = false;
    }
    out->append(p + start, i - start);
  }
  flush();
  return changed;
}

const char *oracle_compile(re_pattern_buffer *buf, const char *pattern, size_t length) {
  memset(buf, 0, sizeof *buf);
  buf->buffer = nullptr;
  buf->allocated = 0;
  // A fastmap of the bytes that can start a match lets a search skip
  // ahead; the library fills it on the first search, and regfree frees it.
  buf->fastmap = static_cast<char *>(xmalloc(256));
  buf->translate = nullptr;
  re_syntax_options = 0;
  if (length > INT_MAX) return "Regular expression too big";
  std::string collapsed;
  if (collapse_repetitions(pattern, length, &collapsed)) {
    pattern = collapsed.data();
    length = collapsed.size();
  }
  const char *msg = re_compile_pattern(pattern, length, buf);
  if (!msg) return nullptr;
  free(buf->fastmap);
  buf->fastmap = nullptr;
  // The library names every kind of unclosed bracket in one text.
  if (strncmp(msg, "Unmatched [", 11) == 0) return "Unmatched [ or [^";
  return msg;
}

long oracle_search(re_pattern_buffer *buf, const char *subject, size_t length, size_t start, size_t range,
                   re_registers *regs) {
  if (length > INT_MAX || start > length) return -2;
  if (range > length - start) range = length - start;
  return re_search(buf, subject, static_cast<regoff_t>(length), static_cast<regoff_t>(start),
                   static_cast<regoff_t>(range), regs);
}

void oracle_free(re_pattern_buffer *buf) { regfree(buf); }

void oracle_registers_init(re_registers *regs) {
  regs->num_regs = 0;
  regs->start = nullptr;
  regs->end = nullptr;
}

void oracle_registers_free(re_registers *regs) {
  free(regs->start);
  free(regs->end);
  oracle_registers_init(regs);
}

// ---------------------------------------------------------------- texts

std::string c_escaped(const char *text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          // Three octal digits always, so that a digit after it stays one.
          char octal[5];
          snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

static std::string quoted_or_null(const char *msg) { return msg ? c_escaped(msg, strlen(msg)) : "null"; }

// ------------------------------------------------------- oracle process

// The library's engine can loop for ever, compiling (a repeated group of
// alternatives that match the empty text and assert something) or
// searching (the same with registers asked for); it overflows its stack on
// some back-references and takes time exponential in the subject on
// others. Nothing stops it safely from within, so the comparison runs it
// in a process of its own, forked on first use, that compiles and searches
// on request. A process that dies or has not answered within
// ORACLE_MILLISECONDS (or so: the limit is on each read of its answer) is
// killed, the pattern it was working on abandoned, and a new process
// forked for the next pattern.
static const int ORACLE_MILLISECONDS = 250;

enum : uint8_t { REQUEST_COMPILE, REQUEST_SEARCH, REQUEST_FREE };

static int oracle_socket = -1;
static pid_t oracle_pid;
static uint64_t oracle_generation = 1;  // of the process; ids carry it
static uint64_t next_pattern = 0;
static size_t abandoned_patterns;

static void put_u64(std::string *out, uint64_t v) { out->append(reinterpret_cast<const char *>(&v), 8); }
static uint64_t get_u64(const char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// A message is its length (4 bytes) and that many bytes.
static bool send_message(int fd, std::string body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  body.insert(0, reinterpret_cast<const char *>(&n), 4);
  for (size_t done = 0; done < body.size();) {
    ssize_t k = send(fd, body.data() + done, body.size() - done, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

// Messages come in through a buffer, so that one read usually brings a
// whole one. A read of the socket that waits for longer than its receive
// timeout (if it has one) fails.
struct inbox {
  std::string bytes;
  size_t used = 0;
};

static inbox oracle_inbox;  // of the oracle's answers

static bool receive_message(int fd, inbox *in, std::string *body) {
  for (;;) {
    size_t have = in->bytes.size() - in->used;
    if (have >= 4) {
      uint32_t n;
      memcpy(&n, in->bytes.data() + in->used, 4);
      if (have >= 4 + size_t{n}) {
        body->assign(in->bytes, in->used + 4, n);
        in->used += 4 + size_t{n};
        return true;
      }
    }
    if (in->used) {
      in->bytes.erase(0, in->used);
      in->used = 0;
    }
    char buf[65536];
    ssize_t k = read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    in->bytes.append(buf, static_cast<size_t>(k));
  }
}

// The oracle process: answers requests until its socket closes.
[[noreturn]] static void serve_oracle(int fd) {
  std::unordered_map<uint64_t, re_pattern_buffer *> patterns;
  std::string request, reply;
  inbox in;
  while (receive_message(fd, &in, &request)) {
    const char *p = request.data();
    uint64_t id = get_u64(p + 1);
    reply.clear();
    if (p[0] == REQUEST_COMPILE) {
      auto *buf = static_cast<re_pattern_buffer *>(xmalloc(sizeof(re_pattern_buffer)));
      const char *msg = oracle_compile(buf, p + 9, request.size() - 9);
      reply.push_back(msg ? 1 : 0);
      put_u64(&reply, buf->re_nsub);
      if (msg) reply += msg;
      patterns[id] = buf;
    } else if (p[0] == REQUEST_SEARCH) {
      re_pattern_buffer *buf = patterns[id];
      size_t start = get_u64(p + 9), range = get_u64(p + 17);
      bool with_registers = p[25];
      re_registers regs;
      oracle_registers_init(&regs);
      buf->regs_allocated = REGS_UNALLOCATED;
      long pos =
          oracle_search(buf, p + 26, request.size() - 26, start, range, with_registers ? &regs : nullptr);
      put_u64(&reply, static_cast<uint64_t>(pos));
      put_u64(&reply, regs.num_regs);
      size_t n = with_registers && pos >= 0 ? std::min<size_t>(regs.num_regs, buf->re_nsub + 1) : 0;
      for (size_t i = 0; i < n; i++) {
        put_u64(&reply, static_cast<uint64_t>(static_cast<long>(regs.start[i])));
        put_u64(&reply, static_cast<uint64_t>(static_cast<long>(regs.end[i])));
      }
      oracle_registers_free(&regs);
    } else {
      auto it = patterns.find(id);
      if (it != patterns.end()) {
        oracle_free(it->second);
        free(it->second);
        patterns.erase(it);
      }
      continue;  // no reply
    }
    if (!send_message(fd, reply)) break;
  }
  _exit(0);
}

static void stop_oracle() {
  if (oracle_socket < 0) return;
  close(oracle_socket);
  oracle_socket = -1;
  kill(oracle_pid, SIGKILL);
  waitpid(oracle_pid, nullptr, 0);
  oracle_generation++;
}

static bool start_oracle() {
  if (oracle_socket >= 0) return true;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    serve_oracle(fds[1]);
  }
  close(fds[1]);
  timeval timeout = {0, ORACLE_MILLISECONDS * 1000};
  setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  oracle_socket = fds[0];
  oracle_pid = pid;
  oracle_inbox.bytes.clear();
  oracle_inbox.used = 0;
  return true;
}

// The oracle process failed or took too long: it is stopped, and the
// pattern is searched no more.
static void abandon(compared_pattern *c) {
  stop_oracle();
  c->oracle_abandoned = true;
  c->searchable = false;
  abandoned_patterns++;
}

size_t oracle_abandoned_patterns() { return abandoned_patterns; }

// ------------------------------------------------------- engine watchdog

// A profiling timer ticks every quarter second of processor time; when
// the engine is still in the same call after ENGINE_TICKS ticks, the case
// is written to stderr and the process ends, as a fault of the engine.
static const long TICK_MICROSECONDS = 250000;
static const int ENGINE_TICKS = 40;

static volatile sig_atomic_t engine_running;
static volatile sig_atomic_t engine_calls;
static volatile sig_atomic_t engine_calls_at_tick = -1;
static volatile sig_atomic_t engine_ticks;
static const char *volatile watched_pattern, *volatile watched_subject;
static volatile size_t watched_pattern_length, watched_subject_length;

// Writes text as a C string literal, with only what a signal handler may
// call.
static void write_escaped(const char *text, size_t length) {
  char buf[512];
  size_t n = 0;
  buf[n++] = '"';
  for (size_t i = 0; i < length; i++) {
    if (n > sizeof buf - 6) {
      if (write(STDERR_FILENO, buf, n) < 0) return;
      n = 0;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      buf[n++] = '\\';
      buf[n++] = static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      buf[n++] = '\\';
      buf[n++] = static_cast<char>('0' + (c >> 6));
      buf[n++] = static_cast<char>('0' + ((c >> 3) & 7));
      buf[n++] = static_cast<char>('0' + (c & 7));
    } else {
      buf[n++] = static_cast<char>(c);
    }
  }
  buf[n++] = '"';
  if (write(STDERR_FILENO, buf, n) < 0) return;
}

static void write_text(const char *text) {
  if (write(STDERR_FILENO, text, strlen(text)) < 0) return;
}

static void on_tick(int) {
  if (!engine_running) return;
  if (engine_calls_at_tick != engine_calls) {
    engine_calls_at_tick = engine_calls;
    engine_ticks = 0;
  } else if (engine_ticks + 1 < ENGINE_TICKS) {
    engine_ticks = engine_ticks + 1;
  } else {
    write_text("the engine runs for over ten seconds on pattern ");
    write_escaped(watched_pattern, watched_pattern_length);
    if (watched_subject) {
      write_text(" subject ");
      write_escaped(watched_subject, watched_subject_length);
    }
    write_text("\n");
    abort();
  }
}

static void watch_engine(const compared_pattern *c, const char *subject, size_t length) {
  static bool started;
  if (!started) {
    started = true;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_tick;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    itimerval timer;
    timer.it_interval.tv_sec = 0;
    timer.it_interval.tv_usec = TICK_MICROSECONDS;
    timer.it_value = timer.it_interval;
    setitimer(ITIMER_PROF, &timer, nullptr);
  }
  watched_pattern = c->pattern.data();
  watched_pattern_length = c->pattern.size();
  watched_subject = subject;
  watched_subject_length = length;
  engine_calls = engine_calls + 1;
  engine_running = 1;
}

// ------------------------------------------------------------ comparison

bool compare_check_all = false;

std::string compare_compile(compared_pattern *c, const char *pattern, size_t length) {
  c->pattern.assign(pattern, length);
  c->oracle_abandoned = false;
  c->searchable = false;
  watch_engine(c, nullptr, 0);
  c->engine_error = regex_compile(&c->engine, pattern, length);
  engine_running = 0;
  std::string request, reply;
  if (!start_oracle()) {
    abandon(c);
    return std::string();
  }
  c->oracle_id = (oracle_generation << 40) + next_pattern++;
  request.push_back(static_cast<char>(REQUEST_COMPILE));
  put_u64(&request, c->oracle_id);
  request += c->pattern;
  if (!send_message(oracle_socket, request) || !receive_message(oracle_socket, &oracle_inbox, &reply)) {
    abandon(c);
    return std::string();
  }
  bool oracle_failed = reply[0];
  c->oracle_nsub = get_u64(reply.data() + 1);
  c->oracle_error.assign(reply, 9);
  const char *oracle_error = oracle_failed ? c->oracle_error.c_str() : nullptr;
  std::string out;
  if (oracle_error && c->engine_error ? strcmp(oracle_error, c->engine_error) != 0
                                      : oracle_error != c->engine_error) {
    out = "pattern ";
    out += c_escaped(pattern, length);
    out += " compiles: engine ";
    out += quoted_or_null(c->engine_error);
    out += ", oracle ";
    out += quoted_or_null(oracle_error);
  } else if (!oracle_error && c->engine.re_nsub != c->oracle_nsub) {
    out = "pattern ";
    out += c_escaped(pattern, length);
    out += " groups: engine ";
    out += std::to_string(c->engine.re_nsub);
    out += ", oracle ";
    out += std::to_string(c->oracle_nsub);
  } else {
    c->searchable = !oracle_error;
  }
  return out;
}

// Appends " P", and for a match with registers " (s,e)" for each of
// registers 0 to nsub.
static void describe_result(std::string *out, long pos, bool with_registers, size_t nsub, size_t num_regs,
                            const long *start, const long *end) {
  *out += ' ';
  *out += std::to_string(pos);
  if (!with_registers || pos < 0) return;
  for (size_t i = 0; i <= nsub; i++) {
    if (i >= num_regs) {
      *out += " (only ";
      *out += std::to_string(num_regs);
      *out += " registers)";
      return;
    }
    *out += " (";
    *out += std::to_string(start[i]);
    *out += ',';
    *out += std::to_string(end[i]);
    *out += ')';
  }
}

// A range as the comparison prints it: the largest one as "max", the same
// on every word size.
static std::string range_text(size_t range) { return range == SIZE_MAX ? "max" : std::to_string(range); }

std::string compare_search(compared_pattern *c, const char *subject, size_t length, size_t start,
                           size_t range, bool with_registers) {
  if (!c->searchable) return std::string();
  if (c->oracle_id >> 40 != oracle_generation) {
    // The process that compiled the pattern was stopped since.
    abandon(c);
    return std::string();
  }
  std::string request, reply;
  request.push_back(static_cast<char>(REQUEST_SEARCH));
  put_u64(&request, c->oracle_id);
  put_u64(&request, start);
  put_u64(&request, range);
  request.push_back(with_registers);
  request.append(subject, length);
  // The oracle process works while the engine does.
  bool sent = send_message(oracle_socket, request);
  regex_registers engine_regs;
  regex_registers_init(&engine_regs);
  watch_engine(c, subject, length);
  long engine_pos =
      regex_search(&c->engine, subject, length, start, range, with_registers ? &engine_regs : nullptr);
  engine_running = 0;
  if (!sent || !receive_message(oracle_socket, &oracle_inbox, &reply)) {
    abandon(c);
    regex_registers_free(&engine_regs);
    return std::string();
  }
  long oracle_pos = static_cast<long>(get_u64(reply.data()));
  size_t oracle_num_regs = get_u64(reply.data() + 8);
  size_t nsub = c->oracle_nsub, received = (reply.size() - 16) / 16;
  std::vector<long> oracle_start(received), oracle_end(received);
  for (size_t i = 0; i < received; i++) {
    oracle_start[i] = static_cast<long>(get_u64(reply.data() + 16 + 16 * i));
    oracle_end[i] = static_cast<long>(get_u64(reply.data() + 24 + 16 * i));
  }
  bool same = engine_pos == oracle_pos;
  if (same && with_registers && oracle_pos >= 0) {
    if (engine_regs.num_regs <= nsub || received <= nsub) {
      same = false;
    } else {
      for (size_t i = 0; i <= nsub && same; i++)
        same = engine_regs.start[i] == oracle_start[i] && engine_regs.end[i] == oracle_end[i];
    }
  }
  std::string out;
  if (same && compare_check_all) {
    // Both engines agree: the answer still has to hold against every way.
    std::string verdict = regex_refute(&c->engine, subject, length, start, range, with_registers, engine_pos,
                                       engine_regs.start, engine_regs.end);
    if (!verdict.empty() && verdict != "unknown") {
      out = "agreed but wrong (" + verdict + "): pattern " + c_escaped(c->pattern.data(), c->pattern.size()) +
            " subject " + c_escaped(subject, length) + " start " + std::to_string(start) + " range " +
            range_text(range) + (with_registers ? " registers:" : " no registers:");
      describe_result(&out, engine_pos, with_registers, nsub, engine_regs.num_regs, engine_regs.start,
                      engine_regs.end);
    }
  }
  if (!same) {
    // Where every way the pattern can match says the reference is wrong
    // and the engine right, the difference is justified.
    bool checkable = !with_registers || oracle_pos < 0 || received > nsub;
    std::string engine_verdict = regex_refute(&c->engine, subject, length, start, range, with_registers,
                                              engine_pos, engine_regs.start, engine_regs.end);
    std::string oracle_verdict = checkable
                                     ? regex_refute(&c->engine, subject, length, start, range, with_registers,
                                                    oracle_pos, oracle_start.data(), oracle_end.data())
                                     : "unknown";
    // Registers plainly wrong need no enumeration, nor does a no-match
    // where one way to an end was found: against them, an answer too
    // large to enumerate passes when its registers are well formed.
    auto well_formed = [&](const long *starts, const long *ends) {
      return regex_registers_malformed(nsub, starts, ends).empty() &&
             regex_registers_impossible(&c->engine, subject, length, starts, ends).empty();
    };
    bool engine_regs_ok =
        !with_registers || (engine_regs.num_regs > nsub && well_formed(engine_regs.start, engine_regs.end));
    bool no_match_refuted = oracle_pos == -1 && oracle_verdict.compare(0, 19, "no match reported w") == 0;
    bool registers_refuted = with_registers && oracle_pos >= 0 && received > nsub &&
                             !well_formed(oracle_start.data(), oracle_end.data());
    // Where the subject is too long to find the longest match, the
    // registers of a match both report can still be checked alone.
    if (engine_verdict == "unknown" && oracle_verdict == "unknown" && with_registers && engine_pos >= 0 &&
        engine_pos == oracle_pos && received > nsub && engine_regs.num_regs > nsub &&
        engine_regs.end[0] == oracle_end[0]) {
      std::string oracle_way =
          regex_registers_unreported(&c->engine, subject, length, oracle_start.data(), oracle_end.data());
      if (!oracle_way.empty() && oracle_way != "unknown" &&
          regex_registers_unreported(&c->engine, subject, length, engine_regs.start, engine_regs.end)
              .empty()) {
        oracle_verdict = oracle_way;
        engine_verdict.clear();
      }
    }
    bool engine_right =
        engine_verdict.empty() ||
        (engine_verdict == "unknown" && engine_regs_ok &&
         ((no_match_refuted && engine_pos >= 0) ||
          (registers_refuted && engine_pos == oracle_pos && engine_regs.end[0] == oracle_end[0])));
    if (engine_right && !oracle_verdict.empty() && oracle_verdict != "unknown")
      out = "justified (reference: " + oracle_verdict + "): ";
    out += "pattern ";
    out += c_escaped(c->pattern.data(), c->pattern.size());
    out += " subject ";
    out += c_escaped(subject, length);
    out += " start ";
    out += std::to_string(start);
    out += " range ";
    out += range_text(range);
    out += with_registers ? " registers: engine" : " no registers: engine";
    describe_result(&out, engine_pos, with_registers, nsub, engine_regs.num_regs, engine_regs.start,
                    engine_regs.end);
    out += ", oracle";
    describe_result(&out, oracle_pos, with_registers, nsub, std::min(oracle_num_regs, received),
                    oracle_start.data(), oracle_end.data());
    if (!engine_verdict.empty() && engine_verdict != "unknown") out += "; engine: " + engine_verdict;
  }
  regex_registers_free(&engine_regs);
  return out;
}

void compare_free(compared_pattern *c) {
  regex_free(&c->engine);
  if (c->oracle_abandoned || oracle_socket < 0 || c->oracle_id >> 40 != oracle_generation) return;
  std::string request;
  request.push_back(static_cast<char>(REQUEST_FREE));
  put_u64(&request, c->oracle_id);
  if (!send_message(oracle_socket, request)) stop_oracle();
}

std::string compare_case(const std::string &pattern, const std::string &subject, size_t start, size_t range,
                         bool with_registers) {
  compared_pattern c;
  std::string difference = compare_compile(&c, pattern.data(), pattern.size());
  if (difference.empty())
    difference = compare_search(&c, subject.data(), subject.size(), start, range, with_registers);
  compare_free(&c);
  return difference;
}
