// Top-level windows of other programs: list a process's windows with their
// class and visibility, show, hide, restore, raise and ask them to close. On
// Windows this is EnumWindows and the window functions (ShowWindow,
// SetForegroundWindow, PostMessageW with WM_CLOSE). On Linux it is Xlib on
// $DISPLAY with the EWMH hints a window manager keeps; without a display
// every list is empty and every action does nothing.
// Serves terminal management's launcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::platform {

using WindowHandle = std::uint64_t;

struct WindowState {
  WindowHandle window = 0;
  // The window's class: GetClassNameW on Windows, the class part of WM_CLASS on X11.
  std::string class_name;
  // Shown or minimised (a withdrawn window is not visible; a minimised one is).
  bool visible = false;
  bool iconic = false;
};

// The top-level windows of the process (on X11 those whose _NET_WM_PID is it,
// managed or withdrawn), in the system's order.
std::vector<WindowState> process_windows(std::uint32_t pid);

// A window's state now, or a state with window 0 when it is gone.
WindowState window_state(WindowHandle window);

// Each action is a request; what the window manager or the program makes of
// it is not reported.
void hide_window(WindowHandle window);     // withdraw it
void show_window(WindowHandle window);     // map it, leaving it minimised if it was
void restore_window(WindowHandle window);  // out of the minimised state
void minimise_window(WindowHandle window);
void raise_window(WindowHandle window);    // activate and raise it
void post_close(WindowHandle window);      // WM_DELETE_WINDOW, as a close button would

}  // namespace zv::platform
