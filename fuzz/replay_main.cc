// Runs a fuzz target once on every file named on the command line (or in
// the directories named), so that corpora and past failures replay as
// ordinary tests without a fuzzing toolchain.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int replay(const std::string &path) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) return 0;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(fp);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 1;
}

int main(int argc, char **argv) {
  int count = 0;
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      count += replay(argv[i]);
      continue;
    }
    if (DIR *d = opendir(argv[i])) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') count += replay(std::string(argv[i]) + "/" + e->d_name);
      closedir(d);
    }
  }
  printf("%d inputs replayed\n", count);
  return 0;
}
