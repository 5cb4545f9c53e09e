// What the benchmarks share: running a command as its own process and
// measuring it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// One run of a command: wall and processor time, peak resident memory,
// minor page faults and exit status.
struct Measure {
  double seconds;
  double cpu_seconds;  // user + system time of the process
  long peak_kb;
  long minor_faults;  // pages the process touched for the first time, as a rule its allocations
  int status;
};

inline Measure run_measured(const std::vector<std::string> &args) {
  fflush(stdout);
  fflush(stderr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stderr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "r", stdin);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu =
      usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return {seconds, cpu, usage.ru_maxrss, usage.ru_minflt, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
