// The shell's internals that the rest of the layer and the tests use: the
// Windows command-line splitter, and the children started by ShellExecuteA
// and WinExec, which the layer reaps.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Splits a command line into words exactly as the Windows C runtime (msvcrt)
// builds argv: blanks and tabs separate words; double quotes group; 2n
// backslashes before a quote give n backslashes and the quote toggles
// quoting; 2n+1 backslashes before a quote give n backslashes and a literal
// quote; other backslashes are literal; inside quotes, "" gives a literal
// quote and ends the quoted part. A NULL text gives no words.
std::vector<std::string> shell_split_command_line(const char *text);

// Reaps every started child that has ended (waitpid with WNOHANG on their
// pids only) and returns how many are still running. The message wait calls
// it, so ended children do not stay zombies while the program idles.
int shell_reap_children();

// The pid of the child that the last successful ShellExecuteA or WinExec
// started; 0 when none was started.
pid_t shell_last_child();

// Reaps, then tells whether that child (started by this layer) still runs.
// False for a pid the layer did not start.
bool shell_child_running(pid_t pid);

// The wait status of a started child that has ended and been reaped; -1
// while it runs, when the layer did not start it, or when the status is
// unknown (the child was reaped elsewhere).
int shell_child_exit_status(pid_t pid);
