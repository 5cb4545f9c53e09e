// Message dialogs without a display: the question goes to standard output,
// the answer comes from standard input, and the fatal-error dialog ends the
// process with status 2. Each case runs in a forked child with no DISPLAY,
// its standard streams redirected to files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/core/app.h"
#include "toolkit/dialogs/dialog.h"

namespace {

struct ChildRun {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out, err;
};

// Runs body in a child without DISPLAY whose standard input holds input;
// the child exits with body's result + 10 (so -1..2 stay positive).
ChildRun run_console(const std::string &input, const std::function<int(App *)> &body) {
  TempDir dir;
  std::string in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
  FILE *f = fopen(in_path.c_str(), "wb");
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);
  int status = run_in_child(dir.path, [&] {
    unsetenv("DISPLAY");
    if (!freopen(in_path.c_str(), "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
        !freopen(err_path.c_str(), "wb", stderr))
      _exit(98);
    char name[] = "dlg-console";
    char *argv[] = {name, nullptr};
    App *app = app_new(1, argv);
    if (!app || app->gui) _exit(97);  // must be the console form
    int answer = body(app);
    fflush(stdout);
    _exit(answer + 10);
  });
  ChildRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

struct AskCase {
  int raw;  // 1: dialog_console itself, 0: through dialog_ask
  const char *left, *middle, *right;
  int default_answer;
  const char *input;
  int answer;
  const char *printed;
};

TEST(DlgConsole, QuestionsAndAnswers) {
  const char *ync = "Replace: File exists(Yes,No,Cancel)\n";
  const char *yn = "Replace: File exists(Yes,No)\n";
  const AskCase cases[] = {
      {0, "Yes", "No", "Cancel", -1, "N\n", 0, ync},
      {0, "Yes", "No", "Cancel", -1, "Y\n", 1, ync},
      {0, "Yes", "No", "Cancel", 1, "\tC\n", -1, ync},
      // Gaps close: the captions fill the places from the left. The raw
      // console form answers by place, dialog_ask by what the caption means.
      {1, nullptr, "No", nullptr, 5, "N\n", 1, "Replace: File exists(No)\n"},
      {0, nullptr, "No", nullptr, 5, "N\n", 0, "Replace: File exists(No)\n"},
      {0, nullptr, "No", nullptr, 5, "n\n", 5, "Replace: File exists(No)\n"},
      {1, nullptr, nullptr, "Cancel", 5, "C\n", 1, "Replace: File exists(Cancel)\n"},
      {0, nullptr, nullptr, "Cancel", 5, "C\n", -1, "Replace: File exists(Cancel)\n"},
      // Cancel in second place must not read as "No", which the caller of
      // an overwrite question takes for "go ahead".
      {1, "Overwrite", nullptr, "Cancel", -1, "C\n", 0, "Replace: File exists(Overwrite,Cancel)\n"},
      {0, "Overwrite", nullptr, "Cancel", -1, "C\n", -1, "Replace: File exists(Overwrite,Cancel)\n"},
      {0, "Overwrite", nullptr, "Cancel", -1, "O\n", 1, "Replace: File exists(Overwrite,Cancel)\n"},
      // Captions without a dictionary meaning answer by place.
      {0, "Save", "Discard", "Back", 9, "D\n", 0, "Replace: File exists(Save,Discard,Back)\n"},
      {0, "Save", "Discard", "Back", 9, "B\n", -1, "Replace: File exists(Save,Discard,Back)\n"},
      {0, "Yes", nullptr, "No", 7, "  Y\n", 1, yn},
      {0, "Yes", nullptr, "No", 7, "y\n", 7, yn},
      {0, "Yes", nullptr, "No", 7, "x\n", 7, yn},
      {0, "Yes", nullptr, "No", 7, "\n", 7, yn},
      {0, "Yes", nullptr, "No", 7, "", 7, yn},
      {0, "Yes", nullptr, "No", 7, "   ", 7, yn},
      // A caption with a non-ASCII first letter answers to that letter only,
      // not to another letter sharing its first byte.
      {0,
       "\xC3\x9C"
       "ber",
       nullptr, "Nein", 7, "\xC3\x9C\n", 1,
       "Replace: File exists(\xC3\x9C"
       "ber,Nein)\n"},
      {0,
       "\xC3\x9C"
       "ber",
       nullptr, "Nein", 7, "\xC3\xA4\n", 7,
       "Replace: File exists(\xC3\x9C"
       "ber,Nein)\n"},
      // No caption at all: the line ends, nothing is read.
      {0, nullptr, nullptr, nullptr, 4, "Y\n", 4, "Replace: File exists\n"},
  };
  for (const AskCase &c : cases) {
    ChildRun run = run_console(c.input, [&](App *app) {
      if (c.raw) return dialog_console("Replace", "File exists", c.left, c.middle, c.right, c.default_answer);
      return dialog_ask(app, "Replace", "File exists", c.left, c.middle, c.right, c.default_answer);
    });
    SCOPED_TRACE(std::string(c.raw ? "raw " : "ask ") + "input " + c.input);
    EXPECT_EQ(run.exit_code, c.answer + 10);
    EXPECT_EQ(run.out, c.printed);
  }
}

TEST(DlgConsole, RestOfTheLineIsIgnoredAndEachQuestionReadsOneLine) {
  ChildRun run = run_console("Yes please\n  No\n", [](App *app) {
    int first = dialog_yes_no(app, "Q1", "first");
    int second = dialog_yes_no(app, "Q2", "second");
    int third = dialog_yes_no_cancel(app, "Q3", "third");  // input at its end
    return first * 4 + second * 2 + (third == -1 ? 1 : 0);
  });
  EXPECT_EQ(run.exit_code, 10 + 4 + 0 + 1);
  EXPECT_EQ(run.out, "Q1: first(Yes,No)\nQ2: second(Yes,No)\nQ3: third(Yes,No,Cancel)\n");
}

TEST(DlgConsole, VariantsUseTheDictionaryTexts) {
  // The message dialog asks with OK and answers 1 at the end of input.
  ChildRun message = run_console("", [](App *app) { return dialog_message(app, "Zantor", "Conversions completed."); });
  EXPECT_EQ(message.exit_code, 11);
  EXPECT_EQ(message.out, "Zantor: Conversions completed.(OK)\n");

  ChildRun ok_cancel = run_console("C\n", [](App *app) { return dialog_ok_cancel(app, "T", "M"); });
  EXPECT_EQ(ok_cancel.exit_code, 9);  // Cancel, not the second place's 0
  EXPECT_EQ(ok_cancel.out, "T: M(OK,Cancel)\n");

  // Changed texts are shown and answered by their own first letters.
  ChildRun changed = run_console("J\n", [](App *app) {
    app_set_text(app, "Yes", "Ja");
    app_set_text(app, "No", "Nein");
    return dialog_yes_no(app, "Frage", "Weiter?");
  });
  EXPECT_EQ(changed.exit_code, 11);
  EXPECT_EQ(changed.out, "Frage: Weiter?(Ja,Nein)\n");
}

TEST(DlgConsole, NoAppUsesTheConsoleWithTheKeysAsCaptions) {
  ChildRun run = run_console("N\n", [](App *) { return dialog_yes_no_cancel(nullptr, "T", "M"); });
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_EQ(run.out, "T: M(Yes,No,Cancel)\n");
}

TEST(DlgConsole, FatalErrorEndsWithStatusTwo) {
  ChildRun no_app = run_console("", [](App *) -> int {
    printf("before ");
    dialog_fatal(nullptr, "disk on fire");
  });
  EXPECT_EQ(no_app.exit_code, 2);
  EXPECT_EQ(no_app.err, "Error: disk on fire\n");
  EXPECT_EQ(no_app.out, "before ");  // flushed, not lost

  ChildRun with_app = run_console("", [](App *app) -> int {
    app_set_text(app, "Error", "Fehler");
    dialog_fatal(app, "Platte voll");
  });
  EXPECT_EQ(with_app.exit_code, 2);
  EXPECT_EQ(with_app.err, "Fehler: Platte voll\n");
  EXPECT_EQ(with_app.out, "");
}

TEST(DlgConsole, PromptNeedsAWindow) {
  ChildRun run = run_console("typed\n", [](App *app) {
    char *text = dialog_prompt(app, "Name", "Your name?", "x");
    return text ? 1 : 0;
  });
  EXPECT_EQ(run.exit_code, 10);
  EXPECT_EQ(run.out, "");
}

}  // namespace
