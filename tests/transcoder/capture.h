// Runs a piece of the transcoder in a forked child with its standard output
// and standard error captured, so that code that ends the process (the
// parser's exits) and code that changes process-wide settings can be tested
// without touching the test process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

struct Captured {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// body's result becomes the child's exit status.
inline Captured run_captured(const std::function<int()> &body) {
  char out_path[] = "/tmp/zantor_test_outXXXXXX";
  char err_path[] = "/tmp/zantor_test_errXXXXXX";
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int r = body();
    fflush(stdout);
    fflush(stderr);
    _exit(r);
  }
  Captured c;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  close(out_fd);
  close(err_fd);
  c.out = read_file(out_path);
  c.err = read_file(err_path);
  unlink(out_path);
  unlink(err_path);
  return c;
}

// An argument vector that owns its words; argv() ends with a NULL slot.
struct Args {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string &s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char **argv() { return ptrs.data(); }
};
