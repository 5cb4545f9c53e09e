// Helpers that every test program links: whole files, shell commands, child
// processes and window pictures read back from the X server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The whole file as bytes; "" when it cannot be read.
std::string read_file(const std::string &path);

// What a shell command prints on its standard output, as bytes; "" when the
// shell cannot be started. exit_status, when given, receives pclose's status.
std::string command_output(const std::string &command, int *exit_status = nullptr);

// How a child program starts: its words (argv[0] is the program; a name
// without '/' is looked up on PATH), the descriptors it gets as standard
// input, output and error (-1: /dev/null for input, this process's own for
// output and error), the folder it starts in ("" keeps this one) and
// changes to its environment (NAME=VALUE sets, a bare NAME unsets). The
// descriptors should be close-on-exec so that the child keeps only its
// copies on 0, 1 and 2 (pipe2 with O_CLOEXEC, open with O_CLOEXEC).
struct ProcessSpec {
  std::vector<std::string> argv;
  int in = -1, out = -1, err = -1;
  std::string dir;
  std::vector<std::string> env;
};

// Starts the program; its pid, or -1 when no process could be made. A child
// that cannot enter its folder ends with status 126, one whose program
// cannot be run with 127.
pid_t process_start(const ProcessSpec &spec);

// Starts the program as a shell runs a job in the foreground of a terminal:
// the leader of a new session whose controlling terminal is `terminal` (the
// slave end of a pseudo-terminal), its process group the terminal's
// foreground group. The terminal is its standard input and output, and its
// error stream too unless spec.err names one; spec.in and spec.out are not
// used. Its pid, or -1.
pid_t process_start_on_terminal(const ProcessSpec &spec, int terminal);

// Waits up to timeout_ms for the process to end, then kills it (SIGKILL).
// The wait status as waitpid gives it, or -1 when the process was killed for
// time or could not be waited for.
int process_wait(pid_t pid, int timeout_ms);

// Kills (SIGKILL) and reaps a started process that may still run, and sets
// *pid to -1; nothing for a pid <= 0.
void process_kill(pid_t *pid);

// One line read from a descriptor, without its '\n'; what was read so far
// when the end of the stream comes or no byte arrives within timeout_ms.
std::string read_line(int fd, int timeout_ms);

// A window's content as the X server has it (an xwd dump): 0x00RRGGBB
// pixels, row by row. Empty (width 0) when it cannot be read or is not a
// 32-bit true-colour picture.
struct XwdPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
XwdPicture xwd_capture(uintptr_t window_id);
