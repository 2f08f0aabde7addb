#include "platform/program_windows.hpp"

#include "platform/win_text.hpp"

namespace zv::platform {

namespace {

HWND hwnd(WindowHandle w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }

WindowState state_of(HWND w) {
  WindowState s;
  if (!::IsWindow(w)) return s;
  s.window = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(w));
  wchar_t name[128] = {};
  const int n = ::GetClassNameW(w, name, 128);
  if (n > 0) s.class_name = win::utf8(std::wstring_view(name, static_cast<std::size_t>(n)));
  s.visible = ::IsWindowVisible(w) != FALSE;
  s.iconic = ::IsIconic(w) != FALSE;
  return s;
}

struct Search {
  DWORD pid;
  std::vector<WindowState>* out;
};

BOOL CALLBACK visit(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(w, &owner);
  if (owner == search->pid) search->out->push_back(state_of(w));
  // Every top-level window is visited.
  return TRUE;
}

}  // namespace

std::vector<WindowState> process_windows(std::uint32_t pid) {
  std::vector<WindowState> out;
  Search search{pid, &out};
  ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
  return out;
}

WindowState window_state(WindowHandle window) { return state_of(hwnd(window)); }

void hide_window(WindowHandle window) { ::ShowWindow(hwnd(window), SW_HIDE); }
void show_window(WindowHandle window) { ::ShowWindow(hwnd(window), SW_SHOW); }
void restore_window(WindowHandle window) { ::ShowWindow(hwnd(window), SW_RESTORE); }
void minimise_window(WindowHandle window) { ::ShowWindow(hwnd(window), SW_MINIMIZE); }
void raise_window(WindowHandle window) { ::SetForegroundWindow(hwnd(window)); }
void post_close(WindowHandle window) { ::PostMessageW(hwnd(window), WM_CLOSE, 0, 0); }

}  // namespace zv::platform
