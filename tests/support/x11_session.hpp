// A private X display for window tests: Xvfb on a display number it picks
// itself (-displayfd) with openbox managing it, and $DISPLAY pointing at it
// for the rest of the test binary. Both are ended when the session goes.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zv::testing {

class XSession {
 public:
  // Starts the display and the window manager; ok() tells whether both came up.
  XSession() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    xvfb_ = spawn({"Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ::close(fds[1]);
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (xvfb_ <= 0 || number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    wm_ = spawn({"openbox", "--sm-disable"});
    if (wm_ <= 0) return;
    ok_ = wait_for_window_manager();
  }
  ~XSession() {
    stop(wm_);
    stop(xvfb_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }

 private:
  static pid_t spawn(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }
  static void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // The window manager is ready once it has taken a probe window into a frame
  // of its own and mapped it; a window mapped before that can be lost.
  static bool wait_for_window_manager() {
    Display* d = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!d && std::chrono::steady_clock::now() < until) {
      d = XOpenDisplay(nullptr);
      if (!d) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!d) return false;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
      Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
      XMapWindow(d, probe);
      XSync(d, False);
      const auto round = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!ready && std::chrono::steady_clock::now() < round) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        XWindowAttributes a{};
        if (XQueryTree(d, probe, &root, &parent, &kids, &n) && parent != root &&
            XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable) {
          ready = true;
        }
        if (kids) XFree(kids);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      XDestroyWindow(d, probe);
      XSync(d, False);
    }
    XCloseDisplay(d);
    return ready;
  }

  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
  bool ok_ = false;
};

// Polls until the condition holds or the time is up; returns the last answer.
template <class F>
bool eventually(F&& cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

}  // namespace zv::testing
