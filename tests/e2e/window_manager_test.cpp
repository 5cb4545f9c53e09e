// The converter window under a real window manager (openbox), on an X
// display of this test's own, so that the manager changes nothing for the
// other display tests: the window cannot be maximised or resized.
// gtest comes before Xlib, whose macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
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

// The viewable window named title, anywhere below w.
::Window find_titled(Display *dpy, ::Window w, Atom name_atom) {
  XWindowAttributes a;
  if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && text_property(dpy, w, name_atom) == title)
    return w;
  ::Window root, parent, *children = nullptr;
  unsigned int n = 0;
  ::Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; i++) found = find_titled(dpy, children[i], name_atom);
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

TEST(ConverterWindowUnderAWindowManager, AMaximiseRequestLeavesItsSize) {
  std::string dir = make_temp_dir("wm");
  ASSERT_FALSE(dir.empty());
  std::string log = dir + "/log";
  // An Xvfb of its own on the first free display number.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char number[32] = {};
  ssize_t got = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  ASSERT_GT(got, 0) << "Xvfb did not start";
  std::string display = ":" + std::string(number, strcspn(number, "\n"));
  Display *dpy = nullptr;
  wait_until([&] { return (dpy = XOpenDisplay(display.c_str())) != nullptr; }, 10000);
  if (!dpy) stop(xvfb);
  ASSERT_NE(dpy, nullptr) << "cannot open " << display;
  ::Window root = DefaultRootWindow(dpy);
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  pid_t wm = spawn({"openbox", "--sm-disable"}, display, log);
  pid_t zantor = 0;
  auto finish = [&] {
    stop(zantor);
    stop(wm);
    XCloseDisplay(dpy);
    stop(xvfb);
  };
  if (!wait_until([&] { return has_property(dpy, root, check); }, 20000)) {
    finish();
    FAIL() << "the window manager did not start\n" << read_file(log);
  }
  zantor = spawn({zantor_exe()}, display, log);
  ::Window client = 0;
  bool shown = wait_until(
      [&] {
        client = find_titled(dpy, root, net_name);
        return client != 0;
      },
      20000);
  if (!shown) {
    finish();
    FAIL() << "the window did not appear\n" << read_file(log);
  }
  pause_ms(500);
  auto size = [&](int *w, int *h) {
    XWindowAttributes a;
    XSync(dpy, False);
    XGetWindowAttributes(dpy, client, &a);
    *w = a.width;
    *h = a.height;
  };
  int w = 0, h = 0;
  size(&w, &h);
  EXPECT_EQ(w, 666);
  EXPECT_EQ(h, 420);

  // The manager offers no maximise or resize action.
  Atom allowed = XInternAtom(dpy, "_NET_WM_ALLOWED_ACTIONS", False);
  std::vector<Atom> actions = atom_list(dpy, client, allowed);
  EXPECT_FALSE(actions.empty()) << "the manager published no actions";
  for (const char *name : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
    Atom a = XInternAtom(dpy, name, False);
    for (Atom b : actions) EXPECT_NE(a, b) << name << " is offered";
  }

  // Ask for a maximise, as a pager or a double click on the title would,
  // and for a larger size: the window keeps its own.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = client;
  e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 1;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XResizeWindow(dpy, client, 900, 700);
  XSync(dpy, False);
  pause_ms(1500);
  size(&w, &h);
  EXPECT_EQ(w, 666);
  EXPECT_EQ(h, 420);
  finish();
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
