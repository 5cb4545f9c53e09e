// Test helper: writes what this process was started with to the file named by
// ZANTOR_ARGV_FILE, so a test can check exactly which words a started child
// received. Each line is "<tag> <length> <bytes>" (the length makes blanks,
// tabs and newlines inside a word unambiguous):
//   arg <len> <word>      once per argv entry, argv[0] first
//   cwd <len> <folder>    the current folder
//   stdin <len> <null|other>  whether stdin is /dev/null
//   fds <len> <list>      the open descriptors, e.g. "0,1,2"
// The file is written under a temporary name and renamed, so a reader never
// sees half of it. Exits 0, or 1 when the variable is missing or the file
// cannot be written.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void put(std::string &out, const char *tag, const std::string &value) {
  out += tag;
  out += ' ';
  out += std::to_string(value.size());
  out += ' ';
  out += value;
  out += '\n';
}

bool stdin_is_dev_null() {
  struct stat in, null;
  return fstat(STDIN_FILENO, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

std::string open_descriptors() {
  std::vector<int> fds;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return "?";
  while (const dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != dirfd(d)) fds.push_back(fd);
  }
  closedir(d);
  std::sort(fds.begin(), fds.end());
  std::string list;
  for (int fd : fds) {
    if (!list.empty()) list += ',';
    list += std::to_string(fd);
  }
  return list;
}

}  // namespace

int main(int argc, char **argv) {
  const char *target = std::getenv("ZANTOR_ARGV_FILE");
  if (!target || !*target) return 1;
  std::string out;
  for (int i = 0; i < argc; ++i) put(out, "arg", argv[i]);
  char cwd[4096];
  put(out, "cwd", getcwd(cwd, sizeof cwd) ? cwd : "");
  put(out, "stdin", stdin_is_dev_null() ? "null" : "other");
  put(out, "fds", open_descriptors());

  const std::string temporary = std::string(target) + ".part";
  FILE *f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 1;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), target) != 0) return 1;
  return 0;
}
