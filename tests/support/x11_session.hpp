// A private X display for window tests: Xvfb on a display number it picks
// itself (-displayfd) with openbox managing it, and $DISPLAY pointing at it
// for the rest of the test binary. Both end with the test process, not with
// the session: threads the code under test leaves behind (the launcher's
// window watchers) may still be asking the display as a suite ends, and Xlib
// ends a process whose display goes away under an open connection.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }

 private:
  // Starts a program that gets SIGTERM when the thread that started it (the
  // test's main thread) ends.
  static pid_t spawn(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The child writes to `failed` only when the program could not be run;
    // a successful exec closes it.
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(argv[0], argv.data());
      const char byte = 1;
      (void)!::write(failed[1], &byte, 1);
      ::_exit(127);
    }
    ::close(failed[1]);
    char byte = 0;
    const bool ran = pid > 0 && ::read(failed[0], &byte, 1) == 0;
    ::close(failed[0]);
    if (pid > 0 && !ran) ::waitpid(pid, nullptr, 0);
    return ran ? pid : -1;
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
