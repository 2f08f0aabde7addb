// fake-terminal: behaves like a terminal's windows for the launcher tests.
//
// Reads fake-terminal.conf from the current folder (one key=value a line):
//   ignore_close=1      close requests to the main window are ignored
//   confirm_close=1     a close request to the main window opens a "#32770"
//                       box; a close request to that box ends the program
//   dialog_at_start=1   a visible "#32770" box opens beside the main window
//   no_main=1           no main window (with dialog_at_start: the box alone)
//   exit_after_ms=N     the program ends by itself after N ms
// and appends what happens to fake-terminal.log there: "window <id>",
// "dialog <id>", "close main", "close dialog", "exit".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> read_conf() {
  std::map<std::string, std::string> conf;
  std::ifstream in("fake-terminal.conf");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

void log(const std::string& what) {
  std::FILE* f = std::fopen("fake-terminal.log", "a");
  if (!f) return;
  std::fprintf(f, "%s\n", what.c_str());
  std::fclose(f);
}

Window open_window(Display* d, const char* cls, const char* title, int x) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, 40, 320, 200, 1, 0, 0xFFFFFF);
  XClassHint hint{const_cast<char*>("terminal64.exe"), const_cast<char*>(cls)};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, title);
  unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);
  XMapWindow(d, w);
  XFlush(d);
  return w;
}

}  // namespace

int main() {
  const auto conf = read_conf();
  auto flag = [&](const char* k) { return conf.count(k) && conf.at(k) == "1"; };
  const long exit_after = conf.count("exit_after_ms") ? std::stol(conf.at("exit_after_ms")) : -1;
  const auto start = std::chrono::steady_clock::now();

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    log("no display");
    return 1;
  }
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window main_window = 0;
  if (!flag("no_main")) {
    main_window = open_window(d, "MetaQuotes::MetaTrader::5.00", "Fake terminal", 40);
    log("window " + std::to_string(main_window));
  }
  Window dialog = 0;
  if (flag("dialog_at_start")) {
    dialog = open_window(d, "#32770", "Fake box", 400);
    log("dialog " + std::to_string(dialog));
  }

  for (;;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != ClientMessage || ev.xclient.message_type != protocols ||
          static_cast<Atom>(ev.xclient.data.l[0]) != del) {
        continue;
      }
      if (main_window && ev.xclient.window == main_window) {
        log("close main");
        if (flag("confirm_close")) {
          if (!dialog) {
            dialog = open_window(d, "#32770", "Close the terminal?", 400);
            log("dialog " + std::to_string(dialog));
          }
        } else if (!flag("ignore_close")) {
          log("exit");
          XCloseDisplay(d);
          return 0;
        }
      } else if (dialog && ev.xclient.window == dialog) {
        log("close dialog");
        if (flag("confirm_close")) {
          log("exit");
          XCloseDisplay(d);
          return 0;
        }
        XDestroyWindow(d, dialog);
        dialog = 0;
      }
    }
    if (exit_after >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(exit_after)) {
      log("exit");
      XCloseDisplay(d);
      return 0;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 10);
  }
}
