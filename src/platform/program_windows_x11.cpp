#include "platform/program_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zv::platform {

namespace {

// Windows of other programs vanish at any moment, so a BadWindow on one of
// our own connections is expected and ignored. Errors on connections that are
// not ours (a toolkit's) still go to whoever handled them before.
thread_local Display* our_display = nullptr;
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_x_error(Display* d, XErrorEvent* e) {
  if (d == our_display) return 0;
  const XErrorHandler previous = previous_handler.load();
  return previous ? previous(d, e) : 0;
}

// A toolkit may put its own handler in place after ours (GTK does when it
// opens its display), so ours is put back, chaining to the newer one, each
// time a connection of ours opens.
void take_error_handler() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  const XErrorHandler previous = XSetErrorHandler(on_x_error);
  if (previous != on_x_error) previous_handler.store(previous);
}

// One short-lived connection per call: calls come from several threads, and a
// connection used by one thread at a time needs no locking of its own.
class Connection {
 public:
  Connection() {
    take_error_handler();
    dpy_ = XOpenDisplay(nullptr);
    our_display = dpy_;
  }
  ~Connection() {
    if (dpy_) {
      XSync(dpy_, False);
      XCloseDisplay(dpy_);
    }
    our_display = nullptr;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return dpy_; }
  explicit operator bool() const { return dpy_ != nullptr; }
  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

 private:
  Display* dpy_ = nullptr;
};

// The first 32-bit value of a property, if it has one.
bool card32_property(Display* d, Window w, Atom prop, Atom type, unsigned long& value) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) !=
      Success) {
    return false;
  }
  const bool ok = data && actual == type && format == 32 && count >= 1;
  if (ok) value = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return ok;
}

bool has_state_atom(Display* d, Window w, Atom net_wm_state, Atom wanted) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_wm_state, 0, 64, False, XA_ATOM, &actual, &format, &count, &after,
                         &data) != Success) {
    return false;
  }
  bool found = false;
  if (data && actual == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<Atom*>(data);
    found = std::find(atoms, atoms + count, wanted) != atoms + count;
  }
  if (data) XFree(data);
  return found;
}

WindowState state_of(const Connection& c, Window w) {
  Display* d = c.get();
  WindowState s;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs)) return s;
  s.window = w;
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_class) s.class_name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  const Atom wm_state = c.atom("WM_STATE");
  unsigned long state = 0;
  s.iconic = (card32_property(d, w, wm_state, wm_state, state) && state == IconicState) ||
             has_state_atom(d, w, c.atom("_NET_WM_STATE"), c.atom("_NET_WM_STATE_HIDDEN"));
  s.visible = attrs.map_state != IsUnmapped || s.iconic;
  return s;
}

// Client windows below `w` (itself included) that name their process; a
// reparenting window manager puts them one or two levels below the root.
void collect_clients(Display* d, Window w, Atom net_wm_pid, std::uint32_t pid, int depth,
                     std::vector<Window>& out) {
  unsigned long owner = 0;
  if (card32_property(d, w, net_wm_pid, XA_CARDINAL, owner)) {
    if (owner == pid && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    return;
  }
  if (depth == 0) return;
  Window root_ret = 0, parent = 0;
  Window* kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root_ret, &parent, &kids, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect_clients(d, kids[i], net_wm_pid, pid, depth - 1, out);
  if (kids) XFree(kids);
}

void send_to_root(const Connection& c, Window w, Atom type, long l0, long l1 = 0) {
  Display* d = c.get();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

}  // namespace

std::vector<WindowState> process_windows(std::uint32_t pid) {
  std::vector<WindowState> out;
  Connection c;
  if (!c) return out;
  Display* d = c.get();
  const Atom net_wm_pid = c.atom("_NET_WM_PID");
  Window root_ret = 0, parent = 0;
  Window* tops = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &tops, &n)) return out;
  std::vector<Window> clients;
  for (unsigned int i = 0; i < n; ++i) collect_clients(d, tops[i], net_wm_pid, pid, 3, clients);
  if (tops) XFree(tops);
  for (Window w : clients) {
    auto s = state_of(c, w);
    if (s.window != 0) out.push_back(std::move(s));
  }
  return out;
}

WindowState window_state(WindowHandle window) {
  Connection c;
  if (!c) return {};
  return state_of(c, static_cast<Window>(window));
}

void hide_window(WindowHandle window) {
  Connection c;
  if (!c) return;
  XWithdrawWindow(c.get(), static_cast<Window>(window), DefaultScreen(c.get()));
}

void show_window(WindowHandle window) {
  Connection c;
  if (!c) return;
  XMapWindow(c.get(), static_cast<Window>(window));
}

void restore_window(WindowHandle window) {
  Connection c;
  if (!c) return;
  // Mapping an iconic client is how it asks to be normal again; the EWMH
  // state is dropped as well for window managers that keep it.
  XMapRaised(c.get(), static_cast<Window>(window));
  send_to_root(c, static_cast<Window>(window), c.atom("_NET_WM_STATE"), 0 /* remove */,
               static_cast<long>(c.atom("_NET_WM_STATE_HIDDEN")));
}

void minimise_window(WindowHandle window) {
  Connection c;
  if (!c) return;
  XIconifyWindow(c.get(), static_cast<Window>(window), DefaultScreen(c.get()));
}

void raise_window(WindowHandle window) {
  Connection c;
  if (!c) return;
  // Source 2: a request on the user's behalf, which window managers honour
  // without their focus-stealing checks.
  send_to_root(c, static_cast<Window>(window), c.atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime);
  XRaiseWindow(c.get(), static_cast<Window>(window));
}

void post_close(WindowHandle window) {
  Connection c;
  if (!c) return;
  Display* d = c.get();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(window);
  ev.xclient.message_type = c.atom("WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(c.atom("WM_DELETE_WINDOW"));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, static_cast<Window>(window), False, NoEventMask, &ev);
}

}  // namespace zv::platform
