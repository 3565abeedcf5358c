/*
 * Exercises write_report against real files in a private temporary directory. The callback reads
 * the target by name midway through the write, so each success test can check both the content
 * during the write and the content after it. The directory listing then shows whether a temporary
 * file stayed behind.
 */
#include "src/qz.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct scratch_dir {
  std::string path;
  scratch_dir() {
    const char *tmp = getenv("TMPDIR");
    // mkdtemp overwrites the X's in place, so the template needs a writable buffer.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-report-test-XXXXXX";
    path = mkdtemp(templ.data());
  }
  // unlink removes a symbolic link itself, not its target; rmdir needs the directory empty, so
  // entries go first.
  ~scratch_dir() {
    for (const std::string &name : names()) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    DIR *d = opendir(path.c_str());
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) all.push_back(e->d_name);
    closedir(d);
    // readdir gives no particular order; sorting lets tests compare against a fixed list.
    std::sort(all.begin(), all.end());
    return all;
  }
};

std::string contents(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// While the new content is being written, the file still holds the old.
struct probe {
  std::string file, seen;
};
void fill_new(FILE *fp, void *data) {
  auto *p = static_cast<probe *>(data);
  fputs("new\n", fp);
  // Without the flush the new bytes could still sit in the stdio buffer when the target is read.
  fflush(fp);
  p->seen = contents(p->file);
}

TEST(WriteReport, ReplacesTheFileWholeWithTheModeOfANewFile) {
  scratch_dir dir;
  std::string file = dir / "out.d";
  std::ofstream(file) << "old\n";
  // Differs from the expected mode: 0666 & ~022 = 0644, so keeping the old 0600 would fail.
  chmod(file.c_str(), 0600);
  mode_t mask = umask(022);
  probe p{file, ""};
  EXPECT_TRUE(write_report(file.c_str(), fill_new, &p));
  umask(mask);
  EXPECT_EQ(p.seen, "old\n");
  EXPECT_EQ(contents(file), "new\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.d"});
}

TEST(WriteReport, KeepsASymbolicLinkAndReplacesWhatItLeadsTo) {
  scratch_dir dir;
  std::ofstream(dir / "real.d") << "old\n";
  // A relative link target resolves from the link's own directory, not the working directory.
  ASSERT_EQ(symlink("real.d", (dir / "link.d").c_str()), 0);
  probe p{dir / "link.d", ""};
  EXPECT_TRUE(write_report((dir / "link.d").c_str(), fill_new, &p));
  EXPECT_EQ(p.seen, "old\n");
  struct stat st;
  ASSERT_EQ(lstat((dir / "link.d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(dir / "real.d"), "new\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.d", "real.d"}));
}

TEST(WriteReport, FailsLeavingNothingBehind) {
  scratch_dir dir;
  // With no parent directory the temporary file cannot be created, so fill_new is not called.
  probe p{dir / "missing/out.d", ""};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_report(p.file.c_str(), fill_new, &p));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write `" + p.file + "': "), std::string::npos) << err;
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
