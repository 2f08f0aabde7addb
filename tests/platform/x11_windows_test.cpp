// Other programs' windows through Xlib under a private Xvfb with openbox: the
// test process opens its own windows (owned through _NET_WM_PID) and looks at
// them through the platform functions, as the launcher looks at a terminal.
// gtest comes before Xlib, whose None and Bool macros clash with its names.
#include <gtest/gtest.h>

#include "platform/program_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "support/x11_session.hpp"

using namespace zv::platform;
using zv::testing::eventually;

namespace {

zv::testing::XSession* session = nullptr;

class X11Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new zv::testing::XSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    if (!session->ok()) GTEST_SKIP() << "no Xvfb with openbox";
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }

  // A top-level window owned by `pid`, with the given class.
  Window open_window(const char* cls, std::uint32_t pid, bool map = true) {
    Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 10, 10, 200, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>("fake"), const_cast<char*>(cls)};
    XSetClassHint(dpy_, w, &hint);
    unsigned long owner = pid;
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&owner), 1);
    Atom del = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy_, w, &del, 1);
    XSelectInput(dpy_, w, StructureNotifyMask);
    if (map) XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
  }

  WindowState find(Window w) {
    for (auto& s : process_windows(static_cast<std::uint32_t>(::getpid()))) {
      if (s.window == w) return s;
    }
    return {};
  }

  Display* dpy_ = nullptr;
};

}  // namespace

TEST_F(X11Windows, ListsOnlyTheProcessWindowsWithClassAndVisibility) {
  const auto me = static_cast<std::uint32_t>(::getpid());
  Window main = open_window("MetaQuotes::MetaTrader::5.00", me);
  Window unmapped = open_window("#32770", me, false);
  Window other = open_window("MetaQuotes::MetaTrader::5.00", me + 100000);
  ASSERT_TRUE(eventually([&] { return find(main).visible; }));
  const auto mine = process_windows(me);
  bool saw_main = false, saw_unmapped = false;
  for (const auto& s : mine) {
    EXPECT_NE(s.window, other);
    if (s.window == main) {
      saw_main = true;
      EXPECT_EQ(s.class_name, "MetaQuotes::MetaTrader::5.00");
      EXPECT_FALSE(s.iconic);
    }
    if (s.window == unmapped) {
      saw_unmapped = true;
      EXPECT_EQ(s.class_name, "#32770");
      EXPECT_FALSE(s.visible);
    }
  }
  EXPECT_TRUE(saw_main);
  EXPECT_TRUE(saw_unmapped);
  XDestroyWindow(dpy_, main);
  XDestroyWindow(dpy_, unmapped);
  XDestroyWindow(dpy_, other);
  XSync(dpy_, False);
}

TEST_F(X11Windows, HideShowMinimiseAndRestore) {
  const auto me = static_cast<std::uint32_t>(::getpid());
  Window w = open_window("MetaQuotes::MetaTrader::5.00", me);
  ASSERT_TRUE(eventually([&] { return find(w).visible; }));

  hide_window(w);
  EXPECT_TRUE(eventually([&] { return find(w).window == w && !find(w).visible; }));
  show_window(w);
  EXPECT_TRUE(eventually([&] { return find(w).visible; }));

  // Minimised counts as visible (as on Windows) and as iconic.
  XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
  XSync(dpy_, False);
  EXPECT_TRUE(eventually([&] { return find(w).iconic; }));
  EXPECT_TRUE(find(w).visible);
  restore_window(w);
  raise_window(w);
  EXPECT_TRUE(eventually([&] {
    auto s = find(w);
    return s.visible && !s.iconic;
  }));
  XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
  EXPECT_TRUE(eventually([&] { return window_state(w).window == 0; }));
}

TEST_F(X11Windows, CloseRequestArrivesAsDeleteWindow) {
  Window w = open_window("MetaQuotes::MetaTrader::5.00", static_cast<std::uint32_t>(::getpid()));
  post_close(w);
  const Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  bool got = eventually([&] {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == del) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(got);
  XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
}

TEST_F(X11Windows, ActionsOnAVanishedWindowAreHarmless) {
  Window w = open_window("x", static_cast<std::uint32_t>(::getpid()));
  XDestroyWindow(dpy_, w);
  XSync(dpy_, False);
  hide_window(w);
  show_window(w);
  restore_window(w);
  raise_window(w);
  post_close(w);
  EXPECT_EQ(window_state(w).window, 0u);
}

namespace {
int foreign_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++foreign_errors;
  return 0;
}
}  // namespace

TEST_F(X11Windows, ErrorsOnOtherConnectionsStillReachTheirOwnHandler) {
  // A toolkit's handler installed before (or after) ours keeps seeing its errors.
  XSetErrorHandler(count_error);
  (void)process_windows(static_cast<std::uint32_t>(::getpid()));
  hide_window(0x7fffff);  // our own error, swallowed
  foreign_errors = 0;
  XWindowAttributes a;
  XGetWindowAttributes(dpy_, 0x7fffff, &a);  // no such window, on the test's connection
  XSync(dpy_, False);
  EXPECT_EQ(foreign_errors, 1);
}
