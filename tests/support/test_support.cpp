/*
 * Runs shell commands and child programs for tests and reads back what they produce: whole files,
 * captured standard output, lines from a descriptor with a timeout, and window pictures parsed
 * from an xwd dump. Both process starters build a NULL-terminated argv before forking, and their
 * children share process_enter to set up descriptors, environment and folder and then exec.
 * process_wait and process_kill always reap the child they end, so none is left as a zombie.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string command_output(const std::string &command, int *exit_status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    if (exit_status) *exit_status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A wait status as waitpid encodes it, not the bare exit code.
  int status = pclose(p);
  if (exit_status) *exit_status = status;
  return out;
}

// In the child, between fork and exec: only calls that are safe there.
static void process_enter(const ProcessSpec &spec, char **argv) {
  // If /dev/null cannot be opened, the child keeps this process's standard input.
  int in = spec.in >= 0 ? spec.in : open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  if (spec.out >= 0) dup2(spec.out, 1);
  if (spec.err >= 0) dup2(spec.err, 2);
  for (const std::string &e : spec.env) {
    size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  // Runs after the descriptors and environment are set; 126 here and 127 below tell a bad folder
  // from a program that cannot run.
  if (!spec.dir.empty() && chdir(spec.dir.c_str()) != 0) _exit(126);
  execvp(argv[0], argv);
  _exit(127);
}

pid_t process_start(const ProcessSpec &spec) {
  if (spec.argv.empty()) return -1;
  std::vector<char *> argv;
  // The pointers borrow the strings of spec, which outlives the fork in both processes.
  for (const std::string &a : spec.argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Flushed so that output buffered here is written before the child's.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) process_enter(spec, argv.data());
  return pid;
}

pid_t process_start_on_terminal(const ProcessSpec &spec, int terminal) {
  if (spec.argv.empty() || terminal < 0) return -1;
  ProcessSpec on_terminal = spec;
  on_terminal.in = on_terminal.out = terminal;
  if (on_terminal.err < 0) on_terminal.err = terminal;
  std::vector<char *> argv;
  for (const std::string &a : on_terminal.argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // A session leader without a terminal takes this one as its own; its
    // group becomes the terminal's foreground group.
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) < 0) _exit(126);
    process_enter(on_terminal, argv.data());
  }
  return pid;
}

int process_wait(pid_t pid, int timeout_ms) {
  // With timeout_ms 0 the process gets one check, then is killed.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    // For example, when pid is not a child of this process.
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void process_kill(pid_t *pid) {
  if (*pid > 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  }
  *pid = -1;
}

std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char ch;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each byte, so a slow line can take longer than timeout_ms in all.
    if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &ch, 1) != 1 || ch == '\n') return line;
    line += ch;
  }
}

static uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

XwdPicture xwd_capture(uintptr_t window_id) {
  XwdPicture picture;
  int status = 0;
  std::string dump = command_output("xwd -silent -id " + std::to_string(window_id), &status);
  // The 25-word header alone takes 100 bytes.
  if (status != 0 || dump.size() < 100) return picture;
  const unsigned char *data = reinterpret_cast<const unsigned char *>(dump.data());
  // The header is 25 big-endian words; the colour map (12 bytes an entry)
  // and the image follow.
  uint32_t header_size = be32(&data[0]), width = be32(&data[16]), height = be32(&data[20]);
  uint32_t byte_order = be32(&data[28]), bpp = be32(&data[44]), stride = be32(&data[48]);
  uint32_t red_mask = be32(&data[56]), ncolours = be32(&data[76]);
  // For example, header_size 100 and 256 colours put the image at 100 + 3072 = 3172.
  size_t start = header_size + size_t(ncolours) * 12;
  if (bpp != 32 || red_mask != 0xFF0000 || dump.size() < start + size_t(stride) * height) return picture;
  picture.width = int(width);
  picture.height = int(height);
  picture.pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const unsigned char *p = &data[start + size_t(y) * stride + x * 4];
      // With byte order 0 the first byte is the lowest: bytes 11 22 33 44 give 0x00332211;
      // otherwise the fourth byte is blue and the second red.
      uint32_t v = byte_order == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                   : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
      picture.pixels[size_t(y) * width + x] = v;
    }
  return picture;
}
