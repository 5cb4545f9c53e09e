// Message dialogs (see dialog.h).
#include "toolkit/dialogs/dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/controls/button.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/entry.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/core/window.h"
#include "toolkit/core/window_run.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"
#include "toolkit/text/utf8.h"

namespace {

constexpr uint32_t DIALOG_FLAGS =
    WINDOW_CAPTION | WINDOW_SYSTEM_MENU | WINDOW_MODAL | WINDOW_TOPMOST | WINDOW_CENTRE | WINDOW_SHARED_CLASS;
constexpr int BUTTON_W = 80, BUTTON_H = 30, ENTRY_H = 24;
constexpr int MAX_MESSAGE_HEIGHT = 400;

// The dictionary's text for a key; the key itself when there is no App or
// the dictionary has no text for it.
const char *text_of(App *app, const char *key) {
  const char *text = app_text(app, key);
  return text ? text : key;
}

Dialog *dialog_of(Window *window) { return reinterpret_cast<Dialog *>(window_data(window)); }

// Where the message is wrapped, for a client area of w x h.
Rect message_rect(int w, int h) {
  if (w > 30 && h > 50) return Rect{10, 10, w - 20, h - 50};
  return Rect{0, 0, w, h - 50};
}

void place_button(Control *button, int x, int y) {
  if (button) control_move(button, Rect{x, y, button->width, button->height});
}

void close_with(Window *window, Control *button) {
  Dialog *dialog = dialog_of(window);
  if (!dialog || !button) return;
  dialog->answer = control_text(button);
  window_hide(window);
}

// The measuring font of steps common to every dialog window: the "menufont"
// or the default font. *release is set when the caller must release it.
Font *measuring_font(App *app, int *release) {
  Font *font = font_find(app, "menufont", 0, 16);
  *release = font != nullptr;
  return font ? font : font_default_borrowed(app);
}

// Makes the dialog window sized for the message; NULL when it cannot be
// made. *font receives the measuring font (see measuring_font).
Window *make_window(App *app, const char *title, const char *message, Font **font, int *release) {
  Window *window = window_new(app, 500, 400, 400, 150, title, DIALOG_FLAGS);
  if (!window) return nullptr;
  window_set_background(window, colour_face());
  *font = measuring_font(app, release);
  int height = 0;
  if (*font && message) height = text_wrapped_height(*font, 380, message, static_cast<int>(strlen(message)));
  if (height > MAX_MESSAGE_HEIGHT) height = MAX_MESSAGE_HEIGHT;
  if (height > window->h - 50) window_resize(window, 0, 0, 400, height + 50);
  return window;
}

void attach(Window *window, Dialog *dialog) {
  window_on_redraw(window, dialog_redraw);
  window_on_resized(window, dialog_layout);
  window_on_char_key(window, dialog_on_char);
  window_set_data(window, reinterpret_cast<intptr_t>(dialog));
  dialog_layout(window);
}

// Ends a dialog: the window forgets the record before it is freed, so that
// an event still queued for the hidden window (it is deleted after the
// current event) finds no dialog instead of a freed one.
void finish(Window *window, Dialog *dialog, Font *font, int release) {
  window_set_data(window, 0);
  app_free(dialog);
  window_delete(window);
  if (release) font_release(font);
}

// Reads the rest of a line of standard input.
void skip_line(int c) {
  while (c != '\n' && c != EOF) c = getchar();
}

// Bytes of the first character of a caption (the toolkit's UTF-8 reading).
int first_char_bytes(const char *text) {
  const char *in = text;
  uint32_t cp, *out = &cp;
  utf8_decode(&in, text + strlen(text), &out, &cp + 1);
  return static_cast<int>(in - text);
}

}  // namespace

int dialog_map_answer(App *app, const char *answer, int default_answer) {
  if (!answer) return default_answer;
  static const struct {
    const char *key;
    int value;
  } answers[] = {{"OK", 1}, {"Yes", 1}, {"Create", 1}, {"Overwrite", 1}, {"No", 0}, {"Cancel", -1}};
  for (const auto &a : answers) {
    const char *text = app_text(app, a.key);
    if (text && strcmp(text, answer) == 0) return a.value;
  }
  return default_answer;
}

namespace {

// The console question: prints it and reads one line. Returns the index
// (0 first, 1 second, 2 third) of the caption whose first character was
// typed, or -1 for none; captions[] receives the captions closed up from
// the left.
int console_choose(const char *title, const char *message, const char *left, const char *middle, const char *right,
                   const char *captions[3]) {
  printf("%s: %s", title ? title : "", message ? message : "");
  int count = 0;
  for (const char *caption : {left, middle, right})
    if (caption) captions[count++] = caption;
  for (int i = count; i < 3; i++) captions[i] = nullptr;
  if (count == 0) {
    printf("\n");
    fflush(stdout);
    return -1;
  }
  printf("(%s", captions[0]);
  for (int i = 1; i < count; i++) printf(",%s", captions[i]);
  printf(")\n");
  fflush(stdout);

  int c = getchar();
  while (c == ' ' || c == '\t') c = getchar();
  if (c == '\n' || c == EOF) return -1;
  // The whole first character typed, so that a caption that begins with a
  // non-ASCII letter is matched by that letter and not by its first byte.
  char typed[8] = {static_cast<char>(c)};
  int length = 1;
  int wanted = utf8_continuation_count(static_cast<unsigned char>(c));
  int next = 0;  // a byte read past the character, 0 for none
  while (length <= wanted) {
    next = getchar();
    if (next == EOF || (next & 0xC0) != 0x80) break;
    typed[length++] = static_cast<char>(next);
    next = 0;
  }
  skip_line(next ? next : getchar());
  for (int i = 0; i < count; i++) {
    const char *caption = captions[i];
    if (caption[0] && first_char_bytes(caption) == length && memcmp(caption, typed, size_t(length)) == 0) return i;
  }
  return -1;
}

constexpr int POSITION_ANSWER[3] = {1, 0, -1};

}  // namespace

int dialog_console(const char *title, const char *message, const char *left, const char *middle, const char *right,
                   int default_answer) {
  const char *captions[3];
  int chosen = console_choose(title, message, left, middle, right, captions);
  return chosen < 0 ? default_answer : POSITION_ANSWER[chosen];
}

int dialog_run(Window *window, int default_answer) {
  App *app = window->app;
  window_run_modal(window);
  Dialog *dialog = dialog_of(window);
  return dialog_map_answer(app, dialog ? dialog->answer : nullptr, default_answer);
}

namespace {

// The console form behind dialog_ask: a typed caption that has a meaning in
// the dictionary answers what its button would answer in the window (so
// that "C" for Cancel never reads as "No" or as "Overwrite"); other
// captions answer by their place.
int console_ask(App *app, const char *title, const char *message, const char *left, const char *middle,
                const char *right, int default_answer) {
  const char *captions[3];
  int chosen = console_choose(title, message, left, middle, right, captions);
  if (chosen < 0) return default_answer;
  constexpr int NO_MEANING = -2;
  int meaning = app ? dialog_map_answer(app, captions[chosen], NO_MEANING) : NO_MEANING;
  return meaning != NO_MEANING ? meaning : POSITION_ANSWER[chosen];
}

}  // namespace

int dialog_ask(App *app, const char *title, const char *message, const char *left, const char *middle,
               const char *right, int default_answer) {
  if (!app || !app->gui) return console_ask(app, title, message, left, middle, right, default_answer);
  Font *font = nullptr;
  int release = 0;
  Window *window = make_window(app, title, message, &font, &release);
  // A window that cannot be made must not swallow the question.
  if (!window) return console_ask(app, title, message, left, middle, right, default_answer);
  Dialog *dialog = static_cast<Dialog *>(app_calloc(sizeof(Dialog)));
  if (!dialog) {
    finish(window, nullptr, font, release);
    return default_answer;
  }
  dialog->message = message;
  if (left) dialog->left = button_new(window, 0, 0, BUTTON_W, BUTTON_H, left, dialog_on_button);
  if (middle) dialog->middle = button_new(window, 0, 0, BUTTON_W, BUTTON_H, middle, dialog_on_button);
  if (right) dialog->right = button_new(window, 0, 0, BUTTON_W, BUTTON_H, right, dialog_on_button);
  attach(window, dialog);
  int result = dialog_run(window, default_answer);
  finish(window, dialog, font, release);
  return result;
}

int dialog_message(App *app, const char *title, const char *message) {
  return dialog_ask(app, title, message, nullptr, text_of(app, "OK"), nullptr, 1);
}

int dialog_ok_cancel(App *app, const char *title, const char *message) {
  return dialog_ask(app, title, message, text_of(app, "OK"), nullptr, text_of(app, "Cancel"), -1);
}

int dialog_yes_no(App *app, const char *title, const char *message) {
  return dialog_ask(app, title, message, text_of(app, "Yes"), nullptr, text_of(app, "No"), 0);
}

int dialog_yes_no_cancel(App *app, const char *title, const char *message) {
  return dialog_ask(app, title, message, text_of(app, "Yes"), text_of(app, "No"), text_of(app, "Cancel"), -1);
}

char *dialog_prompt(App *app, const char *title, const char *message, const char *text) {
  if (!app || !app->gui) return nullptr;
  Font *font = nullptr;
  int release = 0;
  Window *window = make_window(app, title, message, &font, &release);
  if (!window) return nullptr;
  Dialog *dialog = static_cast<Dialog *>(app_calloc(sizeof(Dialog)));
  if (!dialog) {
    finish(window, nullptr, font, release);
    return nullptr;
  }
  dialog->message = message;
  dialog->left = button_new(window, 0, 0, BUTTON_W, BUTTON_H, text_of(app, "OK"), dialog_on_button);
  dialog->right = button_new(window, 0, 0, BUTTON_W, BUTTON_H, text_of(app, "Cancel"), dialog_on_button);
  dialog->entry = entry_new(window, 10, window->h - 79, window->w - 20, ENTRY_H, text);
  if (dialog->entry) control_set_focus(dialog->entry);
  attach(window, dialog);
  dialog_run(window, 0);
  char *result = nullptr;
  const char *ok = app_text(app, "OK");
  if (dialog->answer && ok && strcmp(dialog->answer, ok) == 0) {
    const char *entered = dialog->entry ? control_text(dialog->entry) : nullptr;
    result = string_copy(entered ? entered : "");
  }
  finish(window, dialog, font, release);
  return result;
}

void dialog_fatal(App *app, const char *message) {
  if (!message) message = "";
  if (!app || !app->gui) {
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", app ? text_of(app, "Error") : "Error", message);
    fflush(stderr);
  } else {
    app_beep(app);
    dialog_ask(app, text_of(app, "Error"), message, nullptr, text_of(app, "Quit"), nullptr, 1);
  }
  exit(2);
}

void dialog_redraw(Window *window, Graphics *gc) {
  Dialog *dialog = dialog_of(window);
  if (!dialog || !dialog->message) return;
  Rect r = message_rect(window->w, window->h);
  text_draw_in_rect(gc, r.x, r.y, r.w, r.h, ALIGN_LEFT | VALIGN_TOP, dialog->message,
                    static_cast<int>(strlen(dialog->message)));
}

void dialog_layout(Window *window) {
  Dialog *dialog = dialog_of(window);
  if (!dialog) return;
  int w = window->w, h = window->h;
  place_button(dialog->left, 10, h - 35);
  place_button(dialog->middle, (w - BUTTON_W) / 2, h - 35);
  place_button(dialog->right, w - 90, h - 35);
  if (dialog->entry) control_set_area(dialog->entry, Rect{10, h - 79, w - 20, ENTRY_H});
}

void dialog_on_char(Window *window, int key) {
  Dialog *dialog = dialog_of(window);
  if (!dialog) return;
  key &= ~(KEY_SHIFT | KEY_CTRL);
  if (key == KEY_ENTER) {
    if (dialog->left)
      close_with(window, dialog->left);
    else if (dialog->middle && !dialog->right)
      close_with(window, dialog->middle);
  } else if (key == KEY_ESCAPE) {
    close_with(window, dialog->right);
  }
}

void dialog_on_button(Control *button) {
  if (button && button->window) close_with(button->window, button);
}
