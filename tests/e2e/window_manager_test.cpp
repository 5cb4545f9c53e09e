// The converter window under a real window manager (openbox), on an X
// display of each test's own, so that the manager changes nothing for the
// other display tests: the window cannot be maximised or resized, it and
// its dialogs tell the manager who they are and whom they belong to, and
// the open dialog comes back where it was shown, however often it opens.
// gtest comes before Xlib, whose macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert_support.h"

namespace {

constexpr char title[] = "Quorv Flash Video Flv Converter";

// Starts a program with DISPLAY set, its output into log; the pid.
pid_t spawn(const std::vector<std::string> &argv, const std::string &display, const std::string &log) {
  ProcessSpec spec;
  spec.argv = argv;
  spec.out = spec.err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  spec.env = {"ZANTOR_OPEN_FILE_ANSWER"};
  if (!display.empty()) spec.env.push_back("DISPLAY=" + display);
  pid_t pid = process_start(spec);
  if (spec.out >= 0) close(spec.out);
  return pid;
}

void stop(pid_t &pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid = 0;
}

std::string text_property(Display *dpy, ::Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  std::string text;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (format == 8) text.assign(reinterpret_cast<char *>(data), count);
    XFree(data);
  }
  return text;
}

// The viewable window named name, anywhere below w.
::Window find_titled(Display *dpy, ::Window w, Atom name_atom, const std::string &name) {
  XWindowAttributes a;
  if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && text_property(dpy, w, name_atom) == name)
    return w;
  ::Window root, parent, *children = nullptr;
  unsigned int n = 0;
  ::Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; i++) found = find_titled(dpy, children[i], name_atom, name);
    if (children) XFree(children);
  }
  return found;
}

bool has_property(Display *dpy, ::Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  bool found = XGetWindowProperty(dpy, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success &&
               count > 0;
  if (data) XFree(data);
  return found;
}

std::vector<Atom> atom_list(Display *dpy, ::Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    const long *values = reinterpret_cast<const long *>(data);
    for (unsigned long i = 0; i < count; i++) atoms.push_back(static_cast<Atom>(values[i]));
    XFree(data);
  }
  return atoms;
}

// An Xvfb of the test's own with openbox on it, and the converter window.
class ConverterWindowUnderAWindowManager : public ::testing::Test {
 protected:
  std::string dir, log, display;
  Display *dpy = nullptr;
  ::Window root = 0, client = 0;
  pid_t xvfb = 0, wm = 0, zantor = 0;
  Atom net_name = 0, net_state = 0;

  void SetUp() override {
    dir = make_temp_dir("wm");
    ASSERT_FALSE(dir.empty());
    log = dir + "/log";
    // An Xvfb of its own, on a display number that no other server holds
    // (test runs in parallel start servers of their own).
    for (int n = 40 + getpid() % 400, tries = 0; tries < 40 && !dpy; n++, tries++) {
      if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
      display = ':' + std::to_string(n);
      xvfb = start_xvfb(display);
      // A server that finds the number taken ends at once.
      bool ended = false;
      auto gone = [&] {
        if (!ended && waitpid(xvfb, nullptr, WNOHANG) == xvfb) ended = true;
        return ended;
      };
      wait_until([&] { return (dpy = XOpenDisplay(display.c_str())) != nullptr || gone(); }, 10000);
      if (dpy && gone()) {
        XCloseDisplay(dpy);
        dpy = nullptr;
      }
      if (ended)
        xvfb = 0;
      else if (!dpy)
        stop(xvfb);
    }
    ASSERT_NE(dpy, nullptr) << "cannot start Xvfb\n" << read_file(dir + "/xvfb.log");
    root = DefaultRootWindow(dpy);
    net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    net_state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    wm = spawn({"openbox", "--sm-disable"}, display, log);
    ASSERT_TRUE(wait_until([&] { return has_property(dpy, root, check); }, 60000))
        << "the window manager did not start\n"
        << read_file(log);
    zantor = spawn({zantor_exe()}, display, log);
    ASSERT_TRUE(wait_until(
        [&] {
          client = find_titled(dpy, root, net_name, title);
          return client != 0;
        },
        60000))
        << "the window did not appear\n"
        << read_file(log);
    // The manager has taken the window on once it has published what the
    // window may do.
    Atom allowed = XInternAtom(dpy, "_NET_WM_ALLOWED_ACTIONS", False);
    ASSERT_TRUE(wait_until([&] { return !atom_list(dpy, client, allowed).empty(); }, 60000))
        << "the manager published no actions\n"
        << read_file(log);
  }
  // Starts Xvfb on display; its pid.
  pid_t start_xvfb(const std::string &display) {
    pid_t pid = fork();
    if (pid == 0) {
      int err = open((dir + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(err, 2);
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }
  void TearDown() override {
    stop(zantor);
    stop(wm);
    if (dpy) XCloseDisplay(dpy);
    stop(xvfb);
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
  }

  void size(::Window w, int *width, int *height) {
    XWindowAttributes a{};
    XSync(dpy, False);
    XGetWindowAttributes(dpy, w, &a);
    *width = a.width;
    *height = a.height;
  }
  // Where the window's top-left corner is on the screen.
  void place(::Window w, int *x, int *y) {
    ::Window child;
    XSync(dpy, False);
    XTranslateCoordinates(dpy, w, root, 0, 0, x, y, &child);
  }
  // A real click (XTest through xdotool) at a point of the window.
  void click(::Window w, int x, int y) {
    int wx = 0, wy = 0;
    place(w, &wx, &wy);
    std::string cmd = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(wx + x) + " " +
                      std::to_string(wy + y) + " click 1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  std::string xprop(::Window w, const std::string &properties) {
    return command_output("DISPLAY=" + display + " xprop -id " + std::to_string(w) + " " + properties);
  }
  // The window takes input: the platform layer publishes its style bits in
  // a property, and the owner of a dialog is disabled until the dialog has
  // gone.
  bool enabled(::Window w) {
    constexpr unsigned long ws_disabled = 0x08000000;
    Atom style = XInternAtom(dpy, "_ZANTOR_STYLE", False), type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    bool on =
        XGetWindowProperty(dpy, w, style, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        count == 1 && !(*reinterpret_cast<unsigned long *>(data) & ws_disabled);
    if (data) XFree(data);
    return on;
  }
  // Asks the manager to add a state to the window, as a pager would.
  void ask_state(Atom first, Atom second = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = client;
    e.xclient.message_type = net_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(first);
    e.xclient.data.l[2] = static_cast<long>(second);
    e.xclient.data.l[3] = 1;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  bool in_state(Atom a) {
    for (Atom b : atom_list(dpy, client, net_state))
      if (a == b) return true;
    return false;
  }
};

TEST_F(ConverterWindowUnderAWindowManager, AMaximiseRequestLeavesItsSize) {
  int w = 0, h = 0;
  size(client, &w, &h);
  EXPECT_EQ(w, 666);
  EXPECT_EQ(h, 420);

  // The manager offers no maximise or resize action.
  std::vector<Atom> actions = atom_list(dpy, client, XInternAtom(dpy, "_NET_WM_ALLOWED_ACTIONS", False));
  for (const char *name : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
    Atom a = XInternAtom(dpy, name, False);
    for (Atom b : actions) EXPECT_NE(a, b) << name << " is offered";
  }

  // Ask for a larger size and a maximise, as a pager or a double click on
  // the title would, then for a state the manager grants. The manager
  // answers requests in order: once the granted state shows, it has
  // decided on the others.
  Atom vert = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Atom horz = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
  XResizeWindow(dpy, client, 900, 700);
  ask_state(vert, horz);
  ask_state(above);
  XSync(dpy, False);
  ASSERT_TRUE(wait_until([&] { return in_state(above); }, 20000)) << "the manager granted no state\n" << read_file(log);
  EXPECT_FALSE(in_state(vert));
  EXPECT_FALSE(in_state(horz));
  size(client, &w, &h);
  EXPECT_EQ(w, 666);
  EXPECT_EQ(h, 420);
}

// The manager knows the program's windows: their class, process and
// machine, and the open dialog as the converter window's own.
TEST_F(ConverterWindowUnderAWindowManager, WindowsNameThemselvesAndTheOpenDialogItsOwner) {
  std::string props = xprop(client, "WM_CLASS _NET_WM_PID WM_CLIENT_MACHINE");
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"zantor\", \"Zantor\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(zantor) + "\n"), std::string::npos) << props;
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_NE(props.find(std::string("WM_CLIENT_MACHINE(STRING) = \"") + host + "\""), std::string::npos) << props;
  EXPECT_NE(xprop(client, "WM_TRANSIENT_FOR").find("not found"), std::string::npos) << "the window has no owner";

  click(client, 42 + 84, 84 + 20);  // "Add files..."
  ::Window dialog = 0;
  ASSERT_TRUE(wait_until([&] { return (dialog = find_titled(dpy, root, net_name, "Open")) != 0; }, 20000))
      << read_file(log);
  char owner[64];
  snprintf(owner, sizeof owner, "window id # 0x%lx", static_cast<unsigned long>(client));
  std::string transient = xprop(dialog, "WM_TRANSIENT_FOR WM_CLASS _NET_WM_PID");
  EXPECT_NE(transient.find(std::string("WM_TRANSIENT_FOR(WINDOW): ") + owner + "\n"), std::string::npos) << transient;
  EXPECT_NE(transient.find("WM_CLASS(STRING) = \"zantor\", \"Zantor\""), std::string::npos) << transient;
  EXPECT_NE(transient.find("_NET_WM_PID(CARDINAL) = " + std::to_string(zantor) + "\n"), std::string::npos) << transient;
}

// Each opening of the open dialog shows it where it was last shown: the
// manager's frame does not push it down and right a little every time.
TEST_F(ConverterWindowUnderAWindowManager, TheOpenDialogReopensWhereItWasShown) {
  int first_x = 0, first_y = 0;
  for (int round = 0; round < 20; round++) {
    ASSERT_TRUE(wait_until([&] { return enabled(client); }, 20000)) << "round " << round;
    click(client, 42 + 84, 84 + 20);  // "Add files..."
    ::Window dialog = 0;
    ASSERT_TRUE(wait_until([&] { return (dialog = find_titled(dpy, root, net_name, "Open")) != 0; }, 20000))
        << "round " << round << "\n"
        << read_file(log);
    int x = 0, y = 0, w = 0, h = 0;
    place(dialog, &x, &y);
    size(dialog, &w, &h);
    EXPECT_EQ(w, 400) << "round " << round;
    EXPECT_EQ(h, 317) << "round " << round;
    if (round == 0) {
      first_x = x;
      first_y = y;
      // Centred on the 1024 x 768 screen.
      EXPECT_NEAR(x + w / 2, 512, 30);
      EXPECT_NEAR(y + h / 2, 384, 30);
    } else {
      ASSERT_TRUE(x == first_x && y == first_y)
          << "round " << round << ": at " << x << ", " << y << "; first at " << first_x << ", " << first_y;
    }
    click(dialog, 310 + 40, 275 + 16);  // "Cancel"
    ASSERT_TRUE(wait_until([&] { return find_titled(dpy, root, net_name, "Open") == 0; }, 20000))
        << "round " << round << "\n"
        << read_file(log);
  }
}

}  // namespace
