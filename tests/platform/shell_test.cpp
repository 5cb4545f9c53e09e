// ShellExecuteA and WinExec: the words a started child receives, where it
// starts, its stdin, the shell's error codes, the hand-over of folders and
// documents to xdg-open, and the reaping of ended children.
#include "platform/shell_internal.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string helper = ZANTOR_TOOLS_DIR "/test_argv";

struct SplitCase {
  const char *text;
  Words words;
};

// Parameter texts and the argv the Windows C runtime makes of them.
const SplitCase split_cases[] = {
    {"a b c", {"a", "b", "c"}},
    {"  lead\t and  trail \t ", {"lead", "and", "trail"}},
    {R"("two words" x)", {"two words", "x"}},
    {"tab\tseparated\t\"in\tquotes\"", {"tab", "separated", "in\tquotes"}},
    // Backslashes not before a quote are literal.
    {R"(a\b c\\d e\\\f)", {R"(a\b)", R"(c\\d)", R"(e\\\f)"}},
    // 2n backslashes + quote: n backslashes, the quote toggles quoting.
    {R"("ends in backslash\\" next)", {R"(ends in backslash\)", "next"}},
    {R"(trailing\ "two\\")", {R"(trailing\)", R"(two\)"}},
    {R"(a\\\\"b c")", {R"(a\\b c)"}},
    // 2n+1 backslashes + quote: n backslashes and a literal quote.
    {R"(\"literal\")", {R"("literal")"}},
    {R"(a\\\"b)", {R"(a\"b)"}},
    {R"("in \"quotes\" too")", {R"(in "quotes" too)"}},
    // Empty quoted words are words.
    {R"("" a "" "")", {"", "a", "", ""}},
    {R"(a"b"c "d"e)", {"abc", "de"}},
    // msvcrt: "" inside quotes is a literal quote and ends the quoting.
    {R"("a""b c")", {R"(a"b)", "c"}},
    {R"(""")", {R"(")"}},
    {R"("unterminated quote)", {"unterminated quote"}},
    {"\xc3\xbcn\xc3\xaf \"\xc3\xa7"
     "a va\" \xe6\x97\xa5\xe6\x9c\xac",
     {"\xc3\xbcn\xc3\xaf",
      "\xc3\xa7"
      "a va",
      "\xe6\x97\xa5\xe6\x9c\xac"}},
    // A newline is no separator.
    {"line\nbreak", {"line\nbreak"}},
    // A converter child's command line.
    {R"(-i "/tmp/in dir/it's a film.flv" -target ntsc-vcd "/tmp/in dir/it's a film.mpg" MARK 4194305)",
     {"-i", "/tmp/in dir/it's a film.flv", "-target", "ntsc-vcd", "/tmp/in dir/it's a film.mpg", "MARK", "4194305"}},
    {"", {}},
    {" \t ", {}},
};

TEST(ShellSplit, MatchesTheWindowsRuntime) {
  for (const SplitCase &c : split_cases)
    EXPECT_EQ(shell_split_command_line(c.text), c.words) << "text: [" << c.text << "]";
  EXPECT_TRUE(shell_split_command_line(nullptr).empty());
}

// What test_argv reported about itself.
struct Report {
  Words args;
  std::string cwd;
  std::string input;
  std::string fds;
};

class Shell : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir = fs::temp_directory_path() / ("zantor_shell_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir);
    report_file = dir / "argv.txt";
    setenv("ZANTOR_ARGV_FILE", report_file.c_str(), 1);
    const char *path = std::getenv("PATH");
    saved_path = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("ZANTOR_ARGV_FILE");
    fs::remove_all(dir);
  }

  // Waits for a started child to end; the layer reaps it. The deadline only
  // keeps a broken child from hanging the test.
  static bool wait_child(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
      if (!shell_child_running(pid)) return true;
      usleep(10000);
    }
    return false;
  }

  // Waits for the last started child and reads its report.
  Report finish() {
    Report r;
    const pid_t pid = shell_last_child();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(wait_child(pid));
    const int status = shell_child_exit_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(report_file, std::ios::binary);
    std::string tag;
    size_t length = 0;
    while (in >> tag >> length) {
      in.get();  // the blank after the length
      std::string value(length, '\0');
      in.read(value.data(), std::streamsize(length));
      in.get();  // the newline
      if (tag == "arg")
        r.args.push_back(value);
      else if (tag == "cwd")
        r.cwd = value;
      else if (tag == "stdin")
        r.input = value;
      else if (tag == "fds")
        r.fds = value;
    }
    fs::remove(report_file);
    return r;
  }

  // A copy of the helper under another name, in a folder of the test's own.
  fs::path helper_copy(const fs::path &relative) {
    const fs::path copy = dir / relative;
    fs::create_directories(copy.parent_path());
    fs::copy_file(helper, copy);
    return copy;
  }

  fs::path write_file(const fs::path &relative, const std::string &text, fs::perms perms) {
    const fs::path path = dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
    return path;
  }

  fs::path dir;
  fs::path report_file;
  std::string saved_path;
};

intptr_t value(HINSTANCE h) { return reinterpret_cast<intptr_t>(h); }

TEST_F(Shell, ChildReceivesExactlyTheWordsOfTheParameterText) {
  for (const SplitCase &c : split_cases) {
    ASSERT_GT(value(ShellExecuteA(nullptr, "open", helper.c_str(), c.text, nullptr, SW_SHOW)), 32) << c.text;
    Words expected = c.words;
    expected.insert(expected.begin(), helper);
    const Report r = finish();
    EXPECT_EQ(r.args, expected) << "text: [" << c.text << "]";
    EXPECT_EQ(r.input, "null") << "stdin is /dev/null";
  }
  // No words at all; and a descriptor of ours, open across exec, stays here.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_GT(value(ShellExecuteA(nullptr, nullptr, helper.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  const Report r = finish();
  EXPECT_EQ(r.args, Words{helper});
  EXPECT_EQ(r.fds, "0,1,2");
}

TEST_F(Shell, StartsInTheGivenFolderAndFindsOddlyNamedPrograms) {
  const fs::path work = dir / "work folder \xc3\xa9";
  fs::create_directories(work);
  const fs::path program = helper_copy("bin dir/it's my \"prog\"");
  ASSERT_GT(value(ShellExecuteA(nullptr, "open", program.c_str(), "x \"y z\"", work.c_str(), SW_SHOW)), 32);
  Report r = finish();
  EXPECT_EQ(r.args, (Words{program.string(), "x", "y z"}));
  EXPECT_EQ(r.cwd, work.string());

  // A relative program path names a file in the caller's folder, even when
  // the child starts elsewhere.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const intptr_t started =
      value(ShellExecuteA(nullptr, "open", "bin dir/it's my \"prog\"", "w", work.c_str(), SW_SHOW));
  fs::current_path(before);
  ASSERT_GT(started, 32);
  r = finish();
  EXPECT_EQ(r.args, (Words{program.string(), "w"}));
  EXPECT_EQ(r.cwd, work.string());
}

TEST_F(Shell, FoldersAndDocumentsGoToXdgOpen) {
  const fs::path opener = helper_copy("bin/xdg-open");
  setenv("PATH", (dir / "bin").c_str(), 1);
  const fs::path folder = dir / "a folder";
  fs::create_directories(folder);
  const fs::path document = write_file("notes.txt", "text\n", fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_GT(value(ShellExecuteA(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_EQ(finish().args, (Words{"xdg-open", folder.string()}));
  ASSERT_GT(value(ShellExecuteA(nullptr, "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_EQ(finish().args, (Words{"xdg-open", folder.string()}));
  ASSERT_GT(value(ShellExecuteA(nullptr, "open", document.c_str(), "ignored", nullptr, SW_SHOW)), 32);
  EXPECT_EQ(finish().args, (Words{"xdg-open", document.string()}));
  // Exploring is for folders only.
  EXPECT_EQ(value(ShellExecuteA(nullptr, "explore", document.c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC);

  // Without an opener there is no association.
  setenv("PATH", (dir / "a folder").c_str(), 1);
  EXPECT_EQ(value(ShellExecuteA(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_NOASSOC);
}

TEST_F(Shell, FailuresGiveTheShellsErrorCodes) {
  const fs::path not_a_program = write_file("bad program", "this is not a program\n", fs::perms::owner_all);
  const fs::path existing = dir / "exists";
  fs::create_directories(existing);
  setenv("PATH", existing.c_str(), 1);
  const std::string missing = (dir / "no such program").string();
  const std::string no_folder = (dir / "no such folder/prog").string();
  const std::string no_dir = (dir / "no such dir").string();
  struct Case {
    const char *verb;
    const char *file;
    const char *directory;
    intptr_t code;
  } cases[] = {
      {"open", missing.c_str(), nullptr, SE_ERR_FNF},
      {"open", no_folder.c_str(), nullptr, SE_ERR_PNF},
      {"open", "zantor_no_such_program", nullptr, SE_ERR_FNF},
      {"open", nullptr, nullptr, SE_ERR_FNF},
      {"open", "", nullptr, SE_ERR_FNF},
      {"open", helper.c_str(), no_dir.c_str(), SE_ERR_PNF},
      {"open", not_a_program.c_str(), nullptr, 11},  // ERROR_BAD_FORMAT
      {"print", helper.c_str(), nullptr, SE_ERR_NOASSOC},
  };
  for (const Case &c : cases)
    EXPECT_EQ(value(ShellExecuteA(nullptr, c.verb, c.file, "a", c.directory, SW_SHOW)), c.code)
        << (c.verb ? c.verb : "NULL") << " " << (c.file ? c.file : "NULL");
  EXPECT_FALSE(fs::exists(report_file)) << "nothing was started";
}

TEST_F(Shell, WinExecSplitsTheWholeLineAndSearchesPath) {
  const fs::path program = helper_copy("with blank/prog");
  const std::string line = "\"" + program.string() + "\" a \"b c\" d\\\"e \"f\\\\\"";
  ASSERT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
  Report r = finish();
  EXPECT_EQ(r.args, (Words{program.string(), "a", "b c", "d\"e", "f\\"}));
  EXPECT_EQ(r.input, "null");

  helper_copy("bin/zantor_argv_helper");
  setenv("PATH", ("/nonexistent:" + (dir / "bin").string()).c_str(), 1);
  ASSERT_GT(WinExec("zantor_argv_helper \t x  \"y\"", SW_SHOW), 31u);
  EXPECT_EQ(finish().args, (Words{"zantor_argv_helper", "x", "y"}));

  const fs::path no_exec = write_file("plain", "#!/bin/sh\n", fs::perms::owner_read);
  const fs::path bad = write_file("bad", "not a program\n", fs::perms::owner_all);
  const std::string missing_folder = (dir / "missing/prog").string();
  const struct {
    std::string line;
    UINT code;
  } failures[] = {
      {"", SE_ERR_FNF},
      {" \t", SE_ERR_FNF},
      {"zantor_no_such_program a b", SE_ERR_FNF},
      {"\"" + missing_folder + "\" a", SE_ERR_PNF},
      {"\"" + no_exec.string() + "\"", SE_ERR_ACCESSDENIED},
      {bad.string(), 11},  // ERROR_BAD_FORMAT
  };
  for (const auto &f : failures) EXPECT_EQ(WinExec(f.line.c_str(), SW_SHOW), f.code) << f.line;
}

bool is_zombie_or_alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST_F(Shell, EndedChildrenAreReapedAndNoZombiesStay) {
  // A running child is known as running until it ends.
  ASSERT_GT(WinExec("sleep 30", SW_SHOW), 31u);
  const pid_t sleeper = shell_last_child();
  EXPECT_TRUE(shell_child_running(sleeper));
  EXPECT_GE(shell_reap_children(), 1);
  EXPECT_EQ(shell_child_exit_status(sleeper), -1);
  ASSERT_EQ(kill(sleeper, SIGTERM), 0);
  ASSERT_TRUE(wait_child(sleeper));
  const int status = shell_child_exit_status(sleeper);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(is_zombie_or_alive(sleeper));

  // A child that ends unnoticed is reaped by the next start: wait for it
  // without reaping it, so it is a zombie, then start another program.
  ASSERT_GT(value(ShellExecuteA(nullptr, "open", helper.c_str(), "one", nullptr, SW_SHOW)), 32);
  const pid_t first = shell_last_child();
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(first), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(is_zombie_or_alive(first)) << "ended but not reaped yet";
  ASSERT_GT(value(ShellExecuteA(nullptr, "open", helper.c_str(), "two", nullptr, SW_SHOW)), 32);
  EXPECT_FALSE(is_zombie_or_alive(first)) << "reaped by the start of the next child";
  errno = 0;
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(shell_child_exit_status(first), 0);
  finish();

  // Several children: once they end, none is left behind.
  std::vector<pid_t> pids;
  for (int i = 0; i < 4; ++i) {
    ASSERT_GT(WinExec((helper + " n" + std::to_string(i)).c_str(), SW_SHOW), 31u);
    pids.push_back(shell_last_child());
  }
  for (pid_t pid : pids) {
    ASSERT_TRUE(wait_child(pid));
    EXPECT_FALSE(is_zombie_or_alive(pid));
  }
  EXPECT_EQ(shell_reap_children(), 0);
  // A process the layer did not start is not its business.
  EXPECT_FALSE(shell_child_running(getpid()));
  EXPECT_EQ(shell_child_exit_status(getpid()), -1);
}

}  // namespace

namespace {

// ShellExecuteExA hands back the started process: waiting on it ends only
// when that process has ended, its exit status is read back (a signal
// gives 128 + its number), and a closed or made-up handle is refused.
TEST(ShellProcessHandle, WaitAndExitCodeFollowTheProcess) {
  struct Case {
    const char *parameters;
    int signal;  // sent while it runs; 0 for none
    DWORD code;
  } cases[] = {
      {"-c \"exit 0\"", 0, 0},
      {"-c \"exit 3\"", 0, 3},
      {"-c \"sleep 30\"", SIGKILL, 128 + SIGKILL},
  };
  for (const Case &k : cases) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = "/bin/sh";
    info.lpParameters = k.parameters;
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExA(&info)) << k.parameters;
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    if (k.signal) {
      DWORD code = 0;
      EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
      ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
      EXPECT_EQ(code, DWORD(STILL_ACTIVE));
      ASSERT_EQ(kill(shell_last_child(), k.signal), 0);
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0) << k.parameters;
    DWORD code = 12345;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, k.code) << k.parameters;
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  }
  // Without the mask, or when nothing starts, there is no handle.
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.lpFile = "/bin/true";
  EXPECT_TRUE(ShellExecuteExA(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = "/no/such/program";
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_PNF);
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(uintptr_t(getpid())), 0), WAIT_FAILED);
}

}  // namespace
