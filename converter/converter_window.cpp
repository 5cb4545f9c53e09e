// The converter window: a fixed 666 x 420 window centred on the screen with
// the header picture, the file list (a native list box, subclassed so that
// it receives the children's progress messages), the target and
// end-of-batch choices, the progress bar and the footer line.
#include <cstdio>
#include <cstring>

#include "converter/converter.h"
#include "toolkit/controls/button.h"
#include "toolkit/controls/choice.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/label.h"
#include "toolkit/controls/listbox.h"
#include "toolkit/core/app.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_scale.h"
#include "toolkit/text/text.h"
#include "transcoder/progress.h"

namespace {

// Caption, not resizable, no maximise box.
constexpr uint32_t converter_window_flags = WINDOW_CAPTION | WINDOW_SYSTEM_MENU | WINDOW_MINIMISE;
constexpr DWORD converter_listbox_style =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_SORT;

// The choices keep these arrays by pointer for their whole life.
const char *convert_to_items[] = {"Video-CD/Video Compact Disc ( NTSC )", "Video-CD/Video Compact Disc ( PAL )",
                                  "MP3 ( audio only)", nullptr};
const char *save_in_items[] = {"Same folder", nullptr};
const char *after_done_items[] = {"Show a message", "Nothing", "Quit program", nullptr};

// The white panel framed in light blue behind the header and the footer.
void draw_panel(Control *control, Graphics *gc) {
  Rect r = control_local_rect(control);
  gc_set_colour(gc, colour_rgb(197, 201, 250));
  gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  gc_set_colour(gc, colour_rgb(255, 255, 255));
  gc->fill(gc, r.x + 1, r.y + 1, r.w - 2, r.h - 2);
}

Control *big_button(Window *window, int x, int y, int w, int h, const char *text, ControlHandler action, Font *font) {
  Control *b = button_new(window, x, y, w, h, text, action);
  if (!b) return nullptr;
  control_set_font(b, font);
  control_set_background(b, colour_rgb(220, 220, 220));
  return b;
}

Control *small_button(Window *window, int x, int y, int w, int h, const char *text, ControlHandler action, bool grey) {
  Control *b = button_new(window, x, y, w, h, text, action);
  if (b && grey) control_set_background(b, colour_rgb(240, 240, 240));
  return b;
}

Control *white_choice(Window *window, int x, int y, int w, int h, const char *const *items, Font *font) {
  Control *c = choice_new(window, x, y, w, h, items, nullptr);
  if (!c) return nullptr;
  control_set_font(c, font);
  control_set_background(c, colour_rgb(255, 255, 255));
  return c;
}

}  // namespace

void draw_header_panel(Control *control, Graphics *gc) {
  draw_panel(control, gc);
  Image *picture = converter_header_picture();
  if (picture) gc_draw_image(gc, 0, 0, picture->width, picture->height, picture, image_rect(picture));
}

void draw_footer_panel(Control *control, Graphics *gc) { draw_panel(control, gc); }

void draw_progress_bar(Control *control, Graphics *gc) {
  Rect r = control_local_rect(control);
  Colour bar = colour_rgb(69, 201, 250);
  gc_set_colour(gc, bar);
  gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  int v = control_value(control);
  if (v < 0) v = 0;
  if (v > 100) v = 100;
  char text[20] = {};
  snprintf(text, sizeof text, "%d%%", v);
  int width = r.w * v / 100;
  if (width - 4 > 0 && r.h - 4 > 0) gc->fill(gc, r.x + 2, r.y + 2, width - 4, r.h - 4);
  Font *font = control->window ? font_default_borrowed(control->window->app) : nullptr;
  if (!font) return;
  gc_set_font(gc, font);
  int length = static_cast<int>(strlen(text));
  int h = text_wrapped_height(font, r.w, text, length);
  gc_set_colour(gc, colour_rgb(255, 0, 0));
  gc->text(gc, r.w / 2, (r.h - h) / 2, text, length);
}

int converter_build(ConverterWindow *cw, int argc, char **argv) {
  cw->saved_argc = argc;
  cw->saved_argv = argv;
  cw->chosen_folder = nullptr;
  cw->converter_app = app_new(argc, argv);
  if (!cw->converter_app) return 0;
  if (!cw->converter_app->gui) return 0;
  Font *serif = font_find(cw->converter_app, "serif", FONT_BOLD, 22);

  int x = (GetSystemMetrics(SM_CXSCREEN) - CONVERTER_WIDTH) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - CONVERTER_HEIGHT) / 2;
  Window *w =
      window_new(cw->converter_app, x, y, CONVERTER_WIDTH, CONVERTER_HEIGHT, CONVERTER_TITLE, converter_window_flags);
  cw->main_window = w;
  if (!w) return 0;
  // The buttons' actions find the record through their window.
  window_set_data(w, reinterpret_cast<intptr_t>(cw));
  // The handle comes from the window itself: a search by title could find
  // another running converter's window.
  cw->main_hwnd = w->platform->hwnd;
  window_set_background(w, colour_rgb(240, 240, 240));

  Control *header = control_new(w, 0, 0, 666, 70);
  if (header) control_on_redraw(header, draw_header_panel);
  Control *footer = control_new(w, 0, 398, 666, 22);
  if (footer) control_on_redraw(footer, draw_footer_panel);
  cw->status_label = label_new(w, 2, 400, 662, 18, CONVERTER_FOOTER_NOTICE, ALIGN_CENTRE);
  if (cw->status_label) {
    control_set_value(cw->status_label, ALIGN_CENTRE);
    control_set_foreground(cw->status_label, colour_rgb(0, 0, 255));
  }
  // The toolkit's own list box stays hidden: the native one takes its place.
  Control *toolkit_list = listbox_new(w, 222, 84, 415, 118, nullptr, nullptr);
  if (toolkit_list) control_hide(toolkit_list);
  Control *add = big_button(w, 42, 84, 169, 40, "Add files...", add_files, serif);
  big_button(w, 42, 216, 169, 40, "Convert to", nullptr, serif);
  cw->start_button = big_button(w, 42, 306, 169, 40, "Start", start_or_cancel_conversions, serif);
  cw->convert_to_choice = white_choice(w, 222, 216, 394, 40, convert_to_items, serif);
  cw->save_in_choice = white_choice(w, 222, 267, 394, 28, save_in_items, serif);
  cw->progress_bar = control_new(w, 222, 306, 415, 40);
  if (cw->progress_bar) control_on_redraw(cw->progress_bar, draw_progress_bar);
  cw->after_done_choice = white_choice(w, 222, 357, 415, 28, after_done_items, serif);
  Control *remove = small_button(w, 93, 135, 118, 28, "Remove", remove_selected_file, true);
  Control *clear = small_button(w, 93, 174, 118, 28, "Clear list", clear_file_list, true);
  small_button(w, 93, 267, 118, 28, "Save in", nullptr, true);
  small_button(w, 93, 357, 118, 28, "After done", nullptr, true);
  small_button(w, 618, 216, 19, 40, "S", nullptr, false);
  small_button(w, 618, 267, 19, 28, "O", open_chosen_folder, false);

  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(cw->main_hwnd, GWLP_HINSTANCE));
  cw->file_list = CreateWindowExA(0, "LISTBOX", nullptr, converter_listbox_style, 222, 84, 415, 118, cw->main_hwnd,
                                  nullptr, instance, nullptr);
  if (cw->file_list) {
    // The list box procedure finds the record in the list box's user data.
    SetWindowLongPtrA(cw->file_list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cw));
    cw->old_listbox_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(cw->file_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(handle_listbox_message)));
    progress_window = cw->file_list;
  }
  // The list buttons find the list box in their value; it exists only now.
  int handle = static_cast<int>(reinterpret_cast<uintptr_t>(cw->file_list));
  for (Control *button : {add, cw->start_button, remove, clear})
    if (button) control_set_value(button, handle);
  // The window keeps no reference of its own to the serif font.
  return 1;
}

void converter_run(ConverterWindow *cw) {
  if (cw->main_window) {
    window_set_icon(cw->main_window, converter_icon_picture());
    window_show(cw->main_window);
    app_main_loop(cw->converter_app);
  }
  app_delete(cw->converter_app);
  cw->converter_app = nullptr;
  cw->main_window = nullptr;
  cw->main_hwnd = nullptr;
  cw->file_list = nullptr;
  progress_window = nullptr;
}
