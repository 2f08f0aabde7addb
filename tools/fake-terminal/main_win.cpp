// fake-terminal.exe: behaves like a terminal's windows for the Windows
// launcher tests, as main.cpp does on X11.
//
// Reads fake-terminal.conf from the current folder (one key=value a line):
//   ignore_close=1      close requests to the main window are ignored
//   confirm_close=1     a close request to the main window opens a "#32770"
//                       box; a close request to that box ends the program
//   dialog_at_start=1   a visible "#32770" box opens beside the main window
//   no_main=1           no main window (with dialog_at_start: the box alone)
//   exit_after_ms=N     the program ends by itself after N ms (120 s when not
//                       given, so no test leaves it behind)
// and appends what happens to fake-terminal.log there: first
// "start <command line>|<current folder>|<start-up flags>|<show command>" as
// the program received them, then "window <id>", "dialog <id>", "close main",
// "close dialog", "exit". The main window is shown with the show command the
// start-up information carries, as a terminal's WinMain receives it.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> conf;
HWND main_window = nullptr;
HWND dialog = nullptr;
WNDPROC dialog_default = nullptr;
bool flag(const char* k) { return conf.count(k) && conf.at(k) == "1"; }

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void log(const std::string& what) {
  std::FILE* f = ::_wfopen(L"fake-terminal.log", L"ab");
  if (!f) return;
  std::fprintf(f, "%s\n", what.c_str());
  std::fclose(f);
}

std::string id(HWND w) { return std::to_string(reinterpret_cast<std::uintptr_t>(w)); }

void quit() {
  log("exit");
  ::ExitProcess(0);
}

LRESULT CALLBACK dialog_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE) {
    log("close dialog");
    if (flag("confirm_close")) quit();
    ::DestroyWindow(h);
    dialog = nullptr;
    return 0;
  }
  return ::CallWindowProcW(dialog_default, h, msg, w, l);
}

void open_dialog(const wchar_t* title) {
  // The system's dialog class, "#32770", as a terminal's message box has.
  dialog = ::CreateWindowExW(0, L"#32770", title, WS_POPUP | WS_CAPTION | WS_SYSMENU, 400, 40, 240, 120, nullptr,
                             nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!dialog) return;
  dialog_default = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialog_proc)));
  ::ShowWindow(dialog, SW_SHOWNOACTIVATE);
  log("dialog " + id(dialog));
}

LRESULT CALLBACK main_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE) {
    log("close main");
    if (flag("confirm_close")) {
      if (!dialog) open_dialog(L"Close the terminal?");
    } else if (!flag("ignore_close")) {
      quit();
    }
    return 0;
  }
  return ::DefWindowProcW(h, msg, w, l);
}

}  // namespace

int main() {
  std::ifstream in("fake-terminal.conf");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const long exit_after = conf.count("exit_after_ms") ? std::stol(conf.at("exit_after_ms")) : 120'000;

  STARTUPINFOW si{};
  si.cb = sizeof si;
  ::GetStartupInfoW(&si);
  wchar_t cwd[4096] = {};
  ::GetCurrentDirectoryW(4096, cwd);
  log("start " + utf8(::GetCommandLineW()) + "|" + utf8(cwd) + "|" + std::to_string(si.dwFlags & STARTF_USESHOWWINDOW) +
      "|" + std::to_string(si.wShowWindow));

  const HINSTANCE self = ::GetModuleHandleW(nullptr);
  if (!flag("no_main")) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = self;
    wc.lpszClassName = L"MetaQuotes::MetaTrader::5.00";
    ::RegisterClassW(&wc);
    main_window = ::CreateWindowExW(0, wc.lpszClassName, L"Fake terminal", WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                                    nullptr, nullptr, self, nullptr);
    // The show command a program's WinMain receives: the start-up
    // information's when it carries one.
    ::ShowWindow(main_window, (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT);
    log("window " + id(main_window));
  }
  if (flag("dialog_at_start")) open_dialog(L"Fake box");

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(exit_after)) quit();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}
