// The Windows forms of data protection, file writing and reading, random
// numbers, the application id's registration and other programs' windows.
#include "platform/app_register.hpp"
#include "platform/file_read.hpp"
#include "platform/file_write.hpp"
#include "platform/notify.hpp"
#include "platform/process.hpp"
#include "platform/program_windows.hpp"
#include "platform/protect.hpp"
#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    unsigned char salt[6];
    random_bytes(salt, sizeof salt);
    std::string name = "zv-test-";
    for (unsigned char b : salt) name += std::to_string(b);
    path = fs::temp_directory_path() / name;
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsProtect, SealedBytesOpenOnlyWhole) {
  const std::string secret("sk-test \0 with a zero", 21);
  auto blob = protect_bytes(secret, {});
  ASSERT_TRUE(blob) << blob.msg();
  EXPECT_EQ(blob->find("sk-test"), std::string::npos);
  auto plain = unprotect_bytes(*blob, {});
  ASSERT_TRUE(plain) << plain.msg();
  EXPECT_EQ(*plain, secret);
  for (std::string bad : {std::string(), blob->substr(0, blob->size() / 2)}) {
    auto opened = unprotect_bytes(bad, {});
    EXPECT_FALSE(opened);
    if (!opened) {
      EXPECT_EQ(opened.msg(), "Windows could not protect the key.");
    }
  }
  std::string changed = *blob;
  changed[changed.size() - 3] ^= 0x40;
  EXPECT_FALSE(unprotect_bytes(changed, {}));
}

TEST(WindowsFiles, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir.path / "sub" / "state.json";
  std::array<std::string_view, 3> parts{"{\"a\":", "1", "}"};
  ASSERT_TRUE(write_file_atomic(target, parts));
  EXPECT_EQ(slurp(target), "{\"a\":1}");
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second"), AtomicWrite{.durable = true}));
  EXPECT_EQ(slurp(target), "second");
  int files = 0;
  for (const auto& e : fs::directory_iterator(target.parent_path())) {
    ++files;
    EXPECT_FALSE(is_write_temporary(e.path().filename().string())) << e.path();
  }
  EXPECT_EQ(files, 1);
  // A write whose folder cannot be made fails and says why.
  std::ofstream(dir.path / "plain") << "x";
  auto failed = write_file_atomic(dir.path / "plain" / "below", std::string_view("y"));
  EXPECT_FALSE(failed);
  if (!failed) {
    EXPECT_NE(failed.msg().find("(os error"), std::string::npos) << failed.msg();
  }
}

TEST(WindowsFiles, LeftoversOfOtherProcessesGo) {
  TempDir dir;
  std::ofstream(dir.path / "a.json.1-0.tmp") << "x";
  const auto own = "b.json." + std::to_string(current_process_id()) + "-3.tmp";
  std::ofstream(dir.path / own) << "x";
  std::ofstream(dir.path / "keep.tmp") << "x";
  EXPECT_EQ(remove_write_leftovers(dir.path), 1u);
  EXPECT_TRUE(fs::exists(dir.path / own));
  EXPECT_TRUE(fs::exists(dir.path / "keep.tmp"));
}

TEST(WindowsFiles, ReadAtAndMapSeeTheBytes) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  std::ofstream(dir.path / "f.bin", std::ios::binary) << bytes;
  int err = -1;
  auto f = ReadFile::open(dir.path / "f.bin", &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), bytes.size());
  std::string part(10, '\0');
  ASSERT_TRUE(f->read_exact(part.data(), part.size(), 70000));
  EXPECT_EQ(part, bytes.substr(70000, 10));
  EXPECT_FALSE(f->read_exact(part.data(), part.size(), bytes.size() - 5));
  auto view = map_file(dir.path / "f.bin");
  ASSERT_TRUE(view);
  EXPECT_EQ(std::string(view->data(), view->size()), bytes);
  unmap_file(*view);
  EXPECT_FALSE(ReadFile::open(dir.path / "none", &err));
  EXPECT_TRUE(is_missing(err));
  EXPECT_FALSE(ReadFile::open(dir.path, &err)) << "a folder is not a file";
}

TEST(WindowsRandom, BytesDiffer) {
  std::array<unsigned char, 32> a{}, b{};
  random_bytes(a.data(), a.size());
  random_bytes(b.data(), b.size());
  EXPECT_NE(a, b);
}

TEST(WindowsAppId, RegistrationWritesIconAndKey) {
  TempDir dir;
  register_app_id(dir.path);
  const auto icon = dir.path / "notification-icon.png";
  EXPECT_EQ(slurp(icon), notification_icon_png());
  wchar_t value[1024];
  DWORD size = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\AppUserModelId\\com.zentavira.app", L"DisplayName",
                           RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"Zentavira");
  size = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\AppUserModelId\\com.zentavira.app", L"IconUri",
                           RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(fs::path(value), icon);
}

// A window of a terminal's class, owned by this process, on a thread that
// pumps its messages and notes a close request.
struct TestWindow {
  HWND hwnd = nullptr;
  std::atomic<bool> closed{false};
  std::thread thread;
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
      auto* self = reinterpret_cast<TestWindow*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
      if (self) self->closed = true;
      ::DestroyWindow(h);
      return 0;
    }
    if (msg == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(h, msg, w, l);
  }
  TestWindow() {
    std::atomic<bool> ready{false};
    thread = std::thread([this, &ready] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"MetaQuotes::MetaTrader::5.00";
      ::RegisterClassW(&wc);
      hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Test terminal", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                               nullptr, wc.hInstance, nullptr);
      if (hwnd) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ready = true;
      MSG m;
      while (hwnd && ::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
      }
    });
    while (!ready) std::this_thread::yield();
  }
  ~TestWindow() {
    if (hwnd && !closed) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    thread.join();
  }
};

std::optional<WindowState> find(WindowHandle w) {
  for (const auto& s : process_windows(current_process_id()))
    if (s.window == w) return s;
  return std::nullopt;
}

template <class P>
bool eventually(P pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

TEST(WindowsProgramWindows, FoundShownHiddenAndClosedByClassAndProcess) {
  TestWindow t;
  ASSERT_NE(t.hwnd, nullptr) << "no window could be made (is there a display for Wine?)";
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(t.hwnd));
  auto s = find(handle);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->class_name, "MetaQuotes::MetaTrader::5.00");
  EXPECT_FALSE(s->visible);
  show_window(handle);
  EXPECT_TRUE(eventually([&] { return window_state(handle).visible; }));
  minimise_window(handle);
  EXPECT_TRUE(eventually([&] { return window_state(handle).iconic; }));
  restore_window(handle);
  EXPECT_TRUE(eventually([&] { return !window_state(handle).iconic; }));
  hide_window(handle);
  EXPECT_TRUE(eventually([&] { return !window_state(handle).visible; }));
  EXPECT_TRUE(process_windows(current_process_id() + 4000000).empty());
  post_close(handle);
  EXPECT_TRUE(eventually([&] { return t.closed.load(); }));
  EXPECT_TRUE(eventually([&] { return window_state(handle).window == 0; }));
}

// The notification area's windows: the balloons a tray shows are tooltips.
std::vector<HWND> windows_of_class(const wchar_t* cls) {
  std::vector<HWND> out;
  struct Search {
    const wchar_t* cls;
    std::vector<HWND>* out;
  } search{cls, &out};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t name[128] = {};
        ::GetClassNameW(w, name, 128);
        if (std::wstring(name) == s->cls && ::IsWindowVisible(w)) s->out->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return out;
}

TEST(WindowsNotify, BalloonsAreShownFromTheNotificationArea) {
  if (!::FindWindowW(L"Shell_TrayWnd", nullptr)) {
    // The tray is the desktop process's: a first notification may start it.
    (void)notify_show("Zentavira", "warming up");
  }
  ASSERT_TRUE(eventually([] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }))
      << "no notification area (is there a display for Wine?)";
  // Two in a row, an empty body, and texts longer than the fields hold (cut
  // at a whole character, never refused).
  std::string long_title(100, 'T');
  long_title += "ð";
  std::string long_body(400, 'b');
  for (auto [title, body] : {std::pair<std::string, std::string>{"EURUSD crossed 1.1000", "Alert: price above"},
                             {"Second alert", "right after the first"},
                             {"Empty body", ""},
                             {"", "Empty title"},
                             {long_title, long_body}}) {
    auto shown = notify_show(title, body);
    EXPECT_TRUE(shown.ok()) << title << ": " << shown.msg();
  }
  EXPECT_TRUE(eventually([] { return !windows_of_class(L"tooltips_class32").empty(); }))
      << "no balloon came up";
}

}  // namespace
}  // namespace zv::platform
