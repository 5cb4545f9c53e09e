// The shell: ShellExecuteA and WinExec over posix_spawn. A started program
// gets its words split from the command text exactly as the Windows C
// runtime would split them, stdin from /dev/null, in a process group of its
// own, and is reaped by the layer.
// Folders and documents go to xdg-open, the desktop's "open" action. The
// console control events (SIGINT, SIGHUP, SIGTERM) reach their handlers in
// the message wait.
#include "platform/internal.h"
#include "platform/shell_internal.h"
#include "platform/win32.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char **environ;

namespace {

// What ShellExecuteA returns for a started program (any value above 32).
constexpr intptr_t shell_started = 42;
// What WinExec returns for a started program (any value above 31).
constexpr intptr_t winexec_started = 33;
// Win32's ERROR_BAD_FORMAT: the file is not a program this system runs.
constexpr int shell_bad_format = 11;
// Ended children whose status is kept for shell_child_exit_status.
constexpr size_t shell_ended_kept = 64;

struct ShellChild {
  pid_t pid;
  bool running;
  int status;        // wait status once ended; -1 when unknown
  bool handle_open;  // a process handle from ShellExecuteExA names it
};

// Process handles carry the pid under a tag, so that no small number or
// pointer is taken for one.
constexpr uintptr_t shell_handle_tag = uintptr_t(0x5A) << 40;

std::mutex shell_lock;
std::vector<ShellChild> shell_children;
pid_t shell_last_pid = 0;

void shell_add_child(pid_t pid) {
  std::lock_guard<std::mutex> hold(shell_lock);
  size_t ended = 0;
  for (const ShellChild &c : shell_children) ended += !c.running;
  // Forget the oldest ended children so a long batch does not grow the list.
  for (auto it = shell_children.begin(); ended >= shell_ended_kept && it != shell_children.end();) {
    if (!it->running && !it->handle_open) {
      it = shell_children.erase(it);
      --ended;
    } else {
      ++it;
    }
  }
  shell_children.push_back({pid, true, -1, false});
  shell_last_pid = pid;
}

int shell_reap_locked() {
  int running = 0;
  for (ShellChild &c : shell_children) {
    if (!c.running) continue;
    int status = 0;
    const pid_t got = waitpid(c.pid, &status, WNOHANG);
    if (got == c.pid) {
      c.running = false;
      c.status = status;
    } else if (got < 0 && errno != EINTR) {
      // ECHILD: someone else reaped it (or SIGCHLD is ignored); it is gone.
      c.running = false;
    } else {
      ++running;
    }
  }
  return running;
}

HINSTANCE shell_result(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

bool shell_is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The shell's error code for a program or file that could not be used.
int shell_error_code(const std::string &path, int err) {
  switch (err) {
    case ENOENT: {
      // A missing folder on the way is "path not found", a missing last
      // name "file not found".
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos && slash > 0 && !shell_is_folder(path.substr(0, slash))) return SE_ERR_PNF;
      return SE_ERR_FNF;
    }
    case ENOTDIR:
    case ELOOP:
      return SE_ERR_PNF;
    case ENAMETOOLONG:
      return SE_ERR_FNF;
    case ENOEXEC:
      return shell_bad_format;
    case ENOMEM:
    case EAGAIN:
      return SE_ERR_OOM;
    default:
      return SE_ERR_ACCESSDENIED;
  }
}

std::string shell_absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return path;
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + path;
}

// Starts argv[0]'s program (looked up on PATH when use_path), with stdin
// from /dev/null, no descriptors beyond stdout and stderr, in directory when
// one is given, with default signal dispositions and an empty signal mask,
// in a process group of its own. The group keeps a program held stopped
// (SIGSTOP) from outliving its starter: when the starter ends, however it
// ends, init adopts the program, no member of the group has a parent in
// another group of the session any more, and the kernel sends such an
// orphaned group SIGHUP and SIGCONT when a member of it is stopped. (A
// reaper of the same session that adopts it instead keeps the group from
// being orphaned.) Returns 0 or an errno value.
int shell_spawn(const std::string &program, const std::vector<std::string> &words, const char *directory, bool use_path,
                pid_t *pid) {
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  int err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Descriptors the program has open (pipes, output files) stay with it.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (err == 0 && directory && *directory) err = posix_spawn_file_actions_addchdir_np(&actions, directory);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (err == 0) err = posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);
  if (err == 0) err = posix_spawnattr_setpgroup(&attr, 0);
  if (err == 0)
    err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  if (err == 0) {
    err = use_path ? posix_spawnp(pid, program.c_str(), &actions, &attr, argv.data(), environ)
                   : posix_spawn(pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err == 0) shell_add_child(*pid);
  return err;
}

// The name a started program sees as argv[0]: its path, except that a
// process's "exe" link (such as /proc/self/exe, which a program uses to
// start itself again) gives the file it links to, so that the child shows
// under the program's real name rather than the link's.
std::string shell_program_name(const std::string &path) {
  const std::string tail = "/exe";
  if (path.compare(0, 6, "/proc/") != 0 || path.size() < tail.size() ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
    return path;
  std::string target(4096, '\0');
  ssize_t n = readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
  target.resize(static_cast<size_t>(n));
  return target;
}

// Finds what a ShellExecuteA file names: a path with a slash as it is; a
// bare name in the current folder first (as the Windows shell does), then
// as a program on PATH. Returns 0 and the path, or an errno value.
int shell_find_target(const char *file, std::string &path) {
  struct stat st;
  if (std::strchr(file, '/')) {
    path = file;
    return stat(file, &st) == 0 ? 0 : errno;
  }
  if (stat(file, &st) == 0) {
    path = shell_absolute(file);
    return 0;
  }
  const char *env = std::getenv("PATH");
  const std::string dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + file;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      path = shell_absolute(candidate);
      return 0;
    }
    start = end + 1;
  }
  return ENOENT;
}

}  // namespace

std::vector<std::string> shell_split_command_line(const char *text) {
  std::vector<std::string> words;
  if (!text) return words;
  const char *p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string word;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      size_t slashes = 0;
      while (*p == '\\') {
        ++slashes;
        ++p;
      }
      if (*p != '"') {
        // Backslashes that do not precede a quote are literal.
        word.append(slashes, '\\');
        if (slashes == 0) word += *p++;
        continue;
      }
      word.append(slashes / 2, '\\');
      if (slashes % 2) {
        word += '"';
        ++p;
      } else if (quoted && p[1] == '"') {
        // msvcrt: "" inside quotes is one literal quote and ends the quoting.
        word += '"';
        p += 2;
        quoted = false;
      } else {
        quoted = !quoted;
        ++p;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

int shell_reap_children() {
  std::lock_guard<std::mutex> hold(shell_lock);
  return shell_reap_locked();
}

pid_t shell_last_child() {
  std::lock_guard<std::mutex> hold(shell_lock);
  return shell_last_pid;
}

bool shell_child_running(pid_t pid) {
  std::lock_guard<std::mutex> hold(shell_lock);
  shell_reap_locked();
  for (const ShellChild &c : shell_children)
    if (c.pid == pid) return c.running;
  return false;
}

int shell_child_exit_status(pid_t pid) {
  std::lock_guard<std::mutex> hold(shell_lock);
  shell_reap_locked();
  for (const ShellChild &c : shell_children)
    if (c.pid == pid) return c.running ? -1 : c.status;
  return -1;
}

namespace {

// ShellExecuteA's work; *started receives the started process (0 when the
// file went to an opener that could not be started).
HINSTANCE shell_execute(LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, pid_t *started) {
  *started = 0;
  shell_reap_children();
  if (!file || !*file) return shell_result(SE_ERR_FNF);
  const bool open = !verb || !*verb || strcasecmp(verb, "open") == 0;
  const bool explore = verb && strcasecmp(verb, "explore") == 0;
  if (!open && !explore) return shell_result(SE_ERR_NOASSOC);
  if (directory && *directory && !shell_is_folder(directory)) return shell_result(SE_ERR_PNF);

  std::string path;
  if (int err = shell_find_target(file, path)) return shell_result(shell_error_code(path.empty() ? file : path, err));
  // The child may start in another folder: name its target absolutely.
  path = shell_absolute(path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return shell_result(shell_error_code(path, errno));

  pid_t pid = 0;
  const bool program = S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  if (open && program) {
    std::vector<std::string> words = shell_split_command_line(parameters);
    words.insert(words.begin(), shell_program_name(path));
    if (int err = shell_spawn(path, words, directory, false, &pid)) return shell_result(shell_error_code(path, err));
    *started = pid;
    return shell_result(shell_started);
  }
  if (explore && !S_ISDIR(st.st_mode)) return shell_result(SE_ERR_NOASSOC);
  // A folder or a document: the desktop's opener decides what shows it.
  if (int err = shell_spawn("xdg-open", {"xdg-open", path}, directory, true, &pid))
    return shell_result(err == ENOENT ? SE_ERR_NOASSOC : shell_error_code(path, err));
  *started = pid;
  return shell_result(shell_started);
}

ShellChild *shell_child_of(HANDLE handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if ((value & ~uintptr_t(0xFFFFFFFF)) != shell_handle_tag) return nullptr;
  const pid_t pid = static_cast<pid_t>(value & 0xFFFFFFFF);
  for (ShellChild &c : shell_children)
    if (c.pid == pid && c.handle_open) return &c;
  return nullptr;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
  pid_t pid = 0;
  return shell_execute(verb, file, parameters, directory, &pid);
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
  if (!info || info->cbSize != sizeof *info) return FALSE;
  info->hProcess = nullptr;
  pid_t pid = 0;
  info->hInstApp = shell_execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, &pid);
  if (reinterpret_cast<intptr_t>(info->hInstApp) <= 32) return FALSE;
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) && pid > 0) {
    std::lock_guard<std::mutex> hold(shell_lock);
    for (ShellChild &c : shell_children)
      if (c.pid == pid) c.handle_open = true;
    info->hProcess = reinterpret_cast<HANDLE>(shell_handle_tag | static_cast<uint32_t>(pid));
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(shell_lock);
      shell_reap_locked();
      const ShellChild *c = shell_child_of(handle);
      if (!c) return WAIT_FAILED;
      if (!c->running) return WAIT_OBJECT_0;
    }
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= end) return WAIT_TIMEOUT;
    usleep(5000);
  }
}

BOOL GetExitCodeProcess(HANDLE process, DWORD *exit_code) {
  std::lock_guard<std::mutex> hold(shell_lock);
  shell_reap_locked();
  const ShellChild *c = shell_child_of(process);
  if (!c || !exit_code) return FALSE;
  if (c->running)
    *exit_code = STILL_ACTIVE;
  else if (c->status >= 0 && WIFEXITED(c->status))
    *exit_code = static_cast<DWORD>(WEXITSTATUS(c->status));
  else if (c->status >= 0 && WIFSIGNALED(c->status))
    *exit_code = static_cast<DWORD>(128 + WTERMSIG(c->status));
  else
    *exit_code = 1;  // reaped elsewhere: how it ended is unknown
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  std::lock_guard<std::mutex> hold(shell_lock);
  const ShellChild *c = shell_child_of(process);
  return c ? static_cast<DWORD>(c->pid) : 0;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> hold(shell_lock);
  ShellChild *c = shell_child_of(handle);
  if (!c) return FALSE;
  c->handle_open = false;
  return TRUE;
}

UINT WinExec(LPCSTR cmd_line, UINT) {
  shell_reap_children();
  std::vector<std::string> words = shell_split_command_line(cmd_line);
  if (words.empty() || words[0].empty()) return SE_ERR_FNF;
  const std::string program = words[0];
  const bool use_path = program.find('/') == std::string::npos;
  pid_t pid = 0;
  if (int err = shell_spawn(program, words, nullptr, use_path, &pid)) return UINT(shell_error_code(program, err));
  return UINT(winexec_started);
}

// --- console control events ------------------------------------------------------

namespace {

struct ShellSignal {
  int number;
  DWORD event;
};
constexpr ShellSignal shell_signals[] = {
    {SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};

std::vector<PHANDLER_ROUTINE> shell_ctrl_handlers;
// Written by the signal handler (one byte per signal), read in the wait.
int shell_signal_pipe[2] = {-1, -1};

void shell_on_signal(int sig) {
  int saved = errno;
  char byte = static_cast<char>(sig);
  if (shell_signal_pipe[1] >= 0 && write(shell_signal_pipe[1], &byte, 1) < 0) {
    // The pipe is full: signals enough are pending already.
  }
  errno = saved;
}

// Hands each signal that came to the handlers, newest first; a signal that
// no handler takes ends the process as it would have without them.
void shell_signals_ready(int fd, void *) {
  char bytes[64];
  ssize_t n;
  while ((n = read(fd, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      const int sig = static_cast<unsigned char>(bytes[i]);
      DWORD event = CTRL_C_EVENT;
      for (const ShellSignal &s : shell_signals)
        if (s.number == sig) event = s.event;
      bool taken = false;
      const std::vector<PHANDLER_ROUTINE> handlers = shell_ctrl_handlers;
      for (auto it = handlers.rbegin(); it != handlers.rend() && !taken; ++it) taken = (*it)(event) != FALSE;
      if (!taken) {
        signal(sig, SIG_DFL);
        raise(sig);
      }
    }
  }
}

bool shell_signals_watch() {
  if (shell_signal_pipe[0] >= 0) return true;
  if (pipe2(shell_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    shell_signal_pipe[0] = shell_signal_pipe[1] = -1;
    return false;
  }
  if (!platform_wait_fd_add(shell_signal_pipe[0], shell_signals_ready, nullptr)) {
    close(shell_signal_pipe[0]);
    close(shell_signal_pipe[1]);
    shell_signal_pipe[0] = shell_signal_pipe[1] = -1;
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = shell_on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (const ShellSignal &s : shell_signals) sigaction(s.number, &sa, nullptr);
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (!handler) return FALSE;
  if (!add) {
    for (auto it = shell_ctrl_handlers.end(); it != shell_ctrl_handlers.begin();) {
      --it;
      if (*it == handler) {
        shell_ctrl_handlers.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  }
  if (!shell_signals_watch()) return FALSE;
  shell_ctrl_handlers.push_back(handler);
  return TRUE;
}
