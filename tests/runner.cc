// End-to-end case runner. A case file holds a table of cases; each case
// gives the command line, input files, standard input and environment, and
// the exact standard output, standard error and exit status expected.
//
//   === name of the case
//   args: -DX=1 in.txt         qz's arguments (read by /bin/sh, so quoting
//                              and redirections work)
//   sh: qz in.txt | head -1    or a whole shell command instead of args:
//   env: NAME=VALUE            extra environment, one per line
//   status: 1                  expected exit status (default 0), or
//   status: signal TERM        death by a signal
//   requires: COMMAND          a shell command that must succeed here, or
//                              the case is skipped (a tool or device that
//                              not every system has)
//   --- in.txt                 a file in the case's working directory
//   --- <stdin>                standard input (default: empty)
//   --- <stdout>               expected standard output (default: empty)
//   --- <stderr>               expected standard error (default: empty)
//   --- <sh>                   a multi-line shell script instead of args:
//
// A block runs to the next line that starts with "--- " or "=== "; blank
// lines at the end of a case's last block are dropped. Flags
// after a block name: "noeol" drops the final line feed; "esc" reads \n,
// \t, \\, \0 and \xHH as escapes; "< FILE" takes the block from FILE,
// relative to the case file. In expected output "{{*}}" matches any
// text within a line. A case named "@common" supplies files and
// environment to every later case of the file.
//
// Every case runs in a fresh directory with TMPDIR pointing at an empty
// directory of its own, which must still be empty afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

struct Block {
  std::string name;
  std::string text;
};

struct Case {
  std::string name;
  int line = 0;
  std::string command;  // shell command line
  std::vector<std::string> env;
  std::vector<std::string> needs;
  std::string status = "0";
  std::vector<Block> files;
  bool has_stdin = false;
  std::string stdin_text;
  std::string expected_stdout, expected_stderr;
};

std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        if (i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
          out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += "\\x";
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool read_file(const std::string &path, std::string *out) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) return false;
  char buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out->append(buf, n);
  fclose(fp);
  return true;
}

bool write_file(const std::string &path, const std::string &text) {
  // Create parent directories as needed.
  for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
    mkdir(path.substr(0, p).c_str(), 0755);
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp) return false;
  fwrite(text.data(), 1, text.size(), fp);
  return fclose(fp) == 0;
}

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// Parse a case file into its cases; "@common" cases are merged into the
// ones that follow them.
bool parse(const std::string &path, std::vector<Case> *cases) {
  std::string content;
  if (!read_file(path, &content)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) nl = content.size();
    lines.push_back(content.substr(pos, nl - pos));
    pos = nl + 1;
  }
  Case common;
  Case *cur = nullptr;
  for (size_t i = 0; i < lines.size();) {
    const std::string &l = lines[i];
    if (starts_with(l, "=== ")) {
      std::string name = l.substr(4);
      if (name == "@common") {
        common = Case();
        cur = &common;
      } else {
        cases->push_back(common);
        cur = &cases->back();
        cur->name = name;
        cur->line = static_cast<int>(i + 1);
      }
      i++;
      continue;
    }
    if (!cur) {  // text before the first case is commentary
      i++;
      continue;
    }
    if (starts_with(l, "--- ")) {
      std::string header = l.substr(4);
      std::string name = header, flags;
      size_t sp = header.find(' ');
      if (sp != std::string::npos) {
        name = header.substr(0, sp);
        flags = header.substr(sp + 1);
      }
      std::string text;
      size_t j = i + 1;
      for (; j < lines.size(); j++) {
        if (starts_with(lines[j], "--- ") || starts_with(lines[j], "=== ")) break;
        text += lines[j];
        text += '\n';
      }
      // Blank lines that separate a block from the next case are not part
      // of it.
      if (j == lines.size() || starts_with(lines[j], "=== "))
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
      if (text == "\n" && (j == lines.size() || starts_with(lines[j], "=== "))) text.clear();
      if (flags.compare(0, 2, "< ") == 0) {
        // The block's text comes from a fixture file beside the case file.
        std::string dir = path.substr(0, path.rfind('/') + 1);
        if (!read_file(dir + flags.substr(2), &text)) {
          fprintf(stderr, "%s:%zu: cannot read fixture %s\n", path.c_str(), i + 1, flags.substr(2).c_str());
          return false;
        }
        flags.clear();
      }
      if (flags.find("noeol") != std::string::npos && !text.empty()) text.pop_back();
      if (flags.find("esc") != std::string::npos) text = unescape(text);
      if (name == "<stdin>") {
        cur->has_stdin = true;
        cur->stdin_text = text;
      } else if (name == "<stdout>") {
        cur->expected_stdout = text;
      } else if (name == "<stderr>") {
        cur->expected_stderr = text;
      } else if (name == "<sh>") {
        cur->command = text;
      } else {
        cur->files.push_back({name, text});
      }
      i = j;
      continue;
    }
    if (starts_with(l, "args:")) {
      std::string a = l.substr(5);
      while (!a.empty() && a[0] == ' ') a.erase(0, 1);
      cur->command = "exec qz " + a;
    } else if (starts_with(l, "sh:")) {
      cur->command = l.substr(3);
    } else if (starts_with(l, "env:")) {
      std::string e = l.substr(4);
      while (!e.empty() && e[0] == ' ') e.erase(0, 1);
      cur->env.push_back(e);
    } else if (starts_with(l, "requires:")) {
      std::string r = l.substr(9);
      while (!r.empty() && r[0] == ' ') r.erase(0, 1);
      cur->needs.push_back(r);
    } else if (starts_with(l, "status:")) {
      std::string s = l.substr(7);
      while (!s.empty() && s[0] == ' ') s.erase(0, 1);
      cur->status = s;
    } else if (!l.empty() && l[0] != '#') {
      fprintf(stderr, "%s:%zu: unrecognised line: %s\n", path.c_str(), i + 1, l.c_str());
      return false;
    }
    i++;
  }
  return true;
}

// Does text match pattern, where "{{*}}" matches any run of non-newline
// characters?
bool matches(const char *p, const char *pe, const char *t, const char *te) {
  while (p < pe) {
    if (pe - p >= 5 && memcmp(p, "{{*}}", 5) == 0) {
      p += 5;
      for (const char *s = t;; s++) {
        if (matches(p, pe, s, te)) return true;
        if (s == te || *s == '\n') return false;
      }
    }
    if (t == te || *p != *t) return false;
    p++, t++;
  }
  return t == te;
}

bool matches(const std::string &pattern, const std::string &text) {
  return matches(pattern.data(), pattern.data() + pattern.size(), text.data(), text.data() + text.size());
}

std::string visible(const std::string &text) {
  // Reports show at most the first 4000 bytes.
  const size_t limit = 4000;
  std::string s = text.substr(0, limit);
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

const char *signal_name(int sig) {
  static const std::map<int, const char *> names = {
      {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGABRT, "ABRT"},
      {SIGBUS, "BUS"},   {SIGFPE, "FPE"},   {SIGKILL, "KILL"}, {SIGSEGV, "SEGV"}, {SIGPIPE, "PIPE"},
      {SIGALRM, "ALRM"}, {SIGTERM, "TERM"}, {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}};
  auto it = names.find(sig);
  return it == names.end() ? "?" : it->second;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  chmod(path, 0700);
  return remove(path);
}

void remove_tree(const std::string &dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

struct Options {
  std::string qz_dir;
  std::string source_dir;
  std::string filter;
  std::string record;  // write what each case printed here instead of comparing
};

// Runs one case; returns an empty string on success, else a report.
std::string run_case(const Case &c, const Options &opt) {
  const char *base_tmp = getenv("TMPDIR");
  std::string templ = std::string(base_tmp && *base_tmp ? base_tmp : "/tmp") + "/qz-case-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "cannot create a working directory\n";
  std::string root = buf.data();
  std::string work = root + "/work", tmp = root + "/tmp";
  mkdir(work.c_str(), 0755);
  mkdir(tmp.c_str(), 0700);
  for (const Block &f : c.files) write_file(work + "/" + f.name, f.text);
  std::string stdin_path = root + "/stdin";
  write_file(stdin_path, c.stdin_text);

  std::string command = c.command.empty() ? "exec qz" : c.command;
  std::vector<std::string> env = {"PATH=" + opt.qz_dir + ":/usr/local/bin:/usr/bin:/bin", "TMPDIR=" + tmp,
                                  "LC_ALL=C", "HOME=" + work, "QZ_SOURCE_DIR=" + opt.source_dir};
  for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char *v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  for (const std::string &e : c.env) env.push_back(e);

  std::string out_path = root + "/stdout", err_path = root + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(work.c_str()) != 0) _exit(127);
    int in = open(c.has_stdin ? stdin_path.c_str() : "/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    close(in), close(out), close(err);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    execle("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr), envp.data());
    _exit(127);
  }
  int wstatus = 0;
  bool timed_out = false;
  for (int waited_ms = 0;; waited_ms += 5) {
    pid_t r = waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) break;
    if (waited_ms > 120000) {
      kill(-pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      timed_out = true;
      break;
    }
    struct timespec ts = {0, 5000000};
    nanosleep(&ts, nullptr);
  }
  // Stragglers of the case's process group (background jobs) must not
  // outlive it.
  kill(-pid, SIGKILL);

  std::string status;
  if (WIFEXITED(wstatus))
    status = std::to_string(WEXITSTATUS(wstatus));
  else if (WIFSIGNALED(wstatus))
    status = std::string("signal ") + signal_name(WTERMSIG(wstatus));

  std::string actual_out, actual_err, report;
  read_file(out_path, &actual_out);
  read_file(err_path, &actual_err);
  if (!opt.record.empty()) {
    std::string base = opt.record + "/" + std::to_string(c.line);
    write_file(base + ".out", actual_out);
    write_file(base + ".err", actual_err);
    write_file(base + ".status", (timed_out ? "timed out" : status) + "\n");
    // A case whose expected output leaves some text free ("{{*}}", times
    // for one) and that printed what it expects: two builds may differ
    // there and nowhere else.
    const std::string wild = "{{*}}";
    if ((c.expected_stdout.find(wild) != std::string::npos ||
         c.expected_stderr.find(wild) != std::string::npos) &&
        !timed_out && status == c.status && matches(c.expected_stdout, actual_out) &&
        matches(c.expected_stderr, actual_err))
      write_file(base + ".free", "");
    remove_tree(root);
    return "";
  }
  if (timed_out) report += "timed out\n";
  if (status != c.status) report += "status: expected " + c.status + ", got " + status + "\n";
  if (!matches(c.expected_stdout, actual_out))
    report +=
        "stdout expected:\n" + visible(c.expected_stdout) + "\nstdout got:\n" + visible(actual_out) + "\n";
  if (!matches(c.expected_stderr, actual_err))
    report +=
        "stderr expected:\n" + visible(c.expected_stderr) + "\nstderr got:\n" + visible(actual_err) + "\n";
  std::vector<std::string> left = list_dir(tmp);
  if (!left.empty()) {
    report += "left in TMPDIR:";
    for (const std::string &n : left) report += " " + n;
    report += "\n";
  }
  remove_tree(root);
  return report;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--qz" && i + 1 < argc) {
      std::string qz = argv[++i];
      char *real = realpath(qz.c_str(), nullptr);
      std::string full = real ? real : qz;
      free(real);
      opt.qz_dir = full.substr(0, full.rfind('/'));
    } else if (a == "--source" && i + 1 < argc) {
      opt.source_dir = argv[++i];
    } else if (a == "--filter" && i + 1 < argc) {
      opt.filter = argv[++i];
    } else if (a == "--record" && i + 1 < argc) {
      opt.record = argv[++i];
    } else {
      files.push_back(a);
    }
  }
  if (opt.qz_dir.empty() || files.empty()) {
    fprintf(stderr,
            "usage: qz_case_runner --qz PATH [--source DIR] [--filter TEXT] [--record DIR] CASEFILE...\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int passed = 0, failed = 0, skipped = 0;
  for (const std::string &file : files) {
    std::vector<Case> cases;
    if (!parse(file, &cases)) return 2;
    for (const Case &c : cases) {
      if (!opt.filter.empty() && c.name.find(opt.filter) == std::string::npos) continue;
      const std::string *missing = nullptr;
      for (const std::string &r : c.needs)
        if (system(("(" + r + ") > /dev/null 2>&1").c_str()) != 0) missing = &r;
      if (missing) {
        skipped++;
        printf("SKIP %s:%d: %s (needs: %s)\n", file.c_str(), c.line, c.name.c_str(), missing->c_str());
        continue;
      }
      std::string report = run_case(c, opt);
      if (report.empty()) {
        passed++;
      } else {
        failed++;
        printf("FAIL %s:%d: %s\n%s\n", file.c_str(), c.line, c.name.c_str(), report.c_str());
      }
    }
  }
  printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  // Nothing run at all is a skip for CTest.
  return failed ? 1 : passed == 0 && skipped ? 77 : 0;
}
