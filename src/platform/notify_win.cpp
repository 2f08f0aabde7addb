#include "platform/notify.hpp"

#include "platform/app_register.hpp"
#include "platform/win_text.hpp"

#include <shellapi.h>
#include <shobjidl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zv::platform {

namespace {

// A notification is a balloon from the program's icon in the notification
// area, which Windows 10 and 11 show as a toast (older versions as a
// balloon). The toast interfaces of the Windows Runtime are not declared in
// this build's Windows headers; the notification area's are.
//
// The icon belongs to a hidden window on a thread of its own, so the system's
// messages for it are always answered; it is added with the first
// notification and taken away a while after the last one.
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRemoveTimer = 1;
constexpr UINT kRemoveAfterMs = 60'000;
constexpr UINT kIconMessage = WM_APP + 1;

std::mutex mu;
HWND owner = nullptr;    // the hidden window, once its thread runs
bool icon_shown = false; // under mu

NOTIFYICONDATAW icon_data() {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner;
  d.uID = kIconId;
  return d;
}

void remove_icon() {
  std::lock_guard lock(mu);
  if (!icon_shown) return;
  auto d = icon_data();
  ::Shell_NotifyIconW(NIM_DELETE, &d);
  icon_shown = false;
}

LRESULT CALLBACK owner_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_TIMER && w == kRemoveTimer) {
    ::KillTimer(h, kRemoveTimer);
    remove_icon();
    return 0;
  }
  return ::DefWindowProcW(h, msg, w, l);
}

// Takes the icon away when the program ends, so no dead icon stays behind.
struct RemoveAtExit {
  ~RemoveAtExit() {
    if (owner) remove_icon();
  }
} remove_at_exit;

// Starts the owner's thread once; false when its window cannot be made.
bool ensure_owner() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Notifications go out under the registered application id, whose name
    // and icon the system shows with them.
    ::SetCurrentProcessExplicitAppUserModelID(win::wide(kAppId).c_str());
    std::mutex ready_mu;
    std::condition_variable ready;
    bool done = false;
    std::thread([&] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = owner_proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Zentavira.Notifications";
      ::RegisterClassW(&wc);
      HWND h = ::CreateWindowExW(0, wc.lpszClassName, L"Zentavira", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
      {
        std::lock_guard lock(ready_mu);
        owner = h;
        done = true;
      }
      ready.notify_one();
      MSG m;
      while (h && ::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
      }
    }).detach();
    std::unique_lock lock(ready_mu);
    ready.wait(lock, [&] { return done; });
  });
  return owner != nullptr;
}

// Copies text into a fixed field, cut short (never inside a surrogate pair)
// when it does not fit.
template <std::size_t N>
void put_text(wchar_t (&field)[N], std::string_view text) {
  std::wstring w = win::wide(text);
  if (w.size() >= N) {
    w.resize(N - 1);
    if (w.back() >= 0xD800 && w.back() <= 0xDBFF) w.pop_back();
  }
  std::copy(w.begin(), w.end(), field);
  field[w.size()] = L'\0';
}

HICON program_icon() {
  // The program's own icon when it carries one, else the system's.
  if (HICON own = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))) return own;
  return ::LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace

Result<void> notify_show(std::string_view title, std::string_view body) {
  if (!ensure_owner()) return fail("Windows API error: " + win::last_error_text());
  std::lock_guard lock(mu);
  if (!icon_shown) {
    auto add = icon_data();
    add.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    add.uCallbackMessage = kIconMessage;
    add.hIcon = program_icon();
    put_text(add.szTip, "Zentavira");
    if (!::Shell_NotifyIconW(NIM_ADD, &add)) {
      return fail("Windows API error: the notification area did not take the program's icon");
    }
    add.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &add);
    icon_shown = true;
  }
  auto d = icon_data();
  d.uFlags = NIF_INFO;
  d.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  put_text(d.szInfoTitle, title);
  // An empty text would take the balloon away instead of showing one: an
  // empty line is shown as a blank.
  put_text(d.szInfo, body.empty() ? std::string_view(" ") : body);
  if (!::Shell_NotifyIconW(NIM_MODIFY, &d)) {
    return fail("Windows API error: the notification area did not take the notification");
  }
  ::SetTimer(owner, kRemoveTimer, kRemoveAfterMs, nullptr);
  return {};
}

}  // namespace zv::platform
