// Helpers shared by the toolkit unit tests: temporary folders, running a
// piece of code in a child process, reading a whole file.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/test_support.h"

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/zantor-toolkit-XXXXXX";
    char *made = mkdtemp(name);
    path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Makes the temporary folder the current one for the life of the object.
struct InTempDir : TempDir {
  std::string previous;
  InTempDir() {
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
  }
  ~InTempDir() { std::filesystem::current_path(previous); }
};

// Runs body in a forked child whose current folder is dir; the child ends
// with status 0 when body returns. Returns the wait status.
inline int run_in_child(const std::string &dir, const std::function<void()> &body) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    body();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}
