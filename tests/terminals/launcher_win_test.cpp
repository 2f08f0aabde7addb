// The launcher on Windows against real processes and windows: the Windows
// fake terminal (tools/fake-terminal/main_win.cpp), copied into fixture
// installations as terminal64.exe, started through CreateProcessW as a user's
// terminal is, and its windows found by class and process.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/update_start.hpp"
#include "terminals/terminals.hpp"
#include "terminals/window_checks.hpp"

using namespace zv::terminals;
using namespace std::chrono_literals;
using namespace zv::testing::window_checks;

namespace {

template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

LauncherTimes quick_times() {
  LauncherTimes t;
  t.stop_repost = 300ms;
  t.stop_poll = 20ms;
  t.exit_wait = 3s;
  t.exit_poll = 20ms;
  return t;
}

class WindowsLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // The suite lies in <build>/tests, the stand-in beside the programs in <build>.
    fake_ = zv::platform::own_executable().parent_path().parent_path() / "fake-terminal.exe";
    ASSERT_TRUE(fs::exists(fake_)) << fake_;
    unsigned char salt[6];
    zv::platform::random_bytes(salt, sizeof salt);
    std::wstring name = L"zv-launcher-";
    for (unsigned char b : salt) name += std::to_wstring(b);
    // Not ASCII, and with a blank: the folder must survive every conversion.
    root_ = fs::temp_directory_path() / name / L"Terminals \u00c4\u0416";
    fs::create_directories(root_);
  }
  void TearDown() override {
    // Whatever a test left running is ended here, by its own pid.
    for (const auto& t : running_terminals()) {
      if (t.install_folder.wstring().rfind(root_.wstring(), 0) != 0) continue;
      if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, t.pid)) {
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
      }
    }
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
  }

  fs::path install(const std::wstring& name, const std::string& conf = "") {
    const auto dir = root_ / name;
    fs::create_directories(dir);
    fs::copy_file(fake_, dir / "terminal64.exe");
    std::ofstream(dir / "fake-terminal.conf", std::ios::binary) << conf;
    return dir;
  }

  // The "start ..." line the stand-in wrote: what it was given.
  static std::string start_line(const fs::path& dir) {
    const auto log = slurp(dir / "fake-terminal.log");
    const auto at = log.find("start ");
    if (at == std::string::npos) return {};
    return log.substr(at + 6, log.find('\n', at) - at - 6);
  }

  fs::path fake_, root_;
};

// What a start hands the terminal: the quoted path and one blank as its
// command line, its own folder as the current one, and the show command of
// the mode (none for a normal start).
TEST_F(WindowsLauncher, EachModeStartsWithTheCommandLineFolderAndShowCommandOfAUserStart) {
  struct Case {
    const wchar_t* folder;
    StartMode mode;
    std::string flags_and_show;
  };
  for (const Case& c : {Case{L"Normal", StartMode::Normal, "|0|0"}, Case{L"Minimised", StartMode::Minimised, "|1|7"},
                        Case{L"Hidden", StartMode::Hidden, "|1|7"}}) {
    Launcher launcher(quick_times());
    const auto dir = install(c.folder);
    ASSERT_TRUE(start_terminal(launcher, dir, c.mode).ok());
    ASSERT_TRUE(eventually([&] { return !start_line(dir).empty(); })) << dir;
    const auto exe = (dir / "terminal64.exe").u8string();
    const auto folder = dir.u8string();
    EXPECT_EQ(start_line(dir), "\"" + std::string(exe.begin(), exe.end()) + "\" |" +
                                   std::string(folder.begin(), folder.end()) + c.flags_and_show);
    std::uint32_t pid = 0;
    ASSERT_TRUE(eventually([&] {
      pid = is_terminal_running(dir).value_or(0);
      return pid && main_window(pid);
    }));
    EXPECT_TRUE(launcher.was_started(pid));
    if (c.mode == StartMode::Minimised) {
      EXPECT_TRUE(eventually([&] { return main_window_is(pid, iconic); })) << slurp(dir / "fake-terminal.log");
    }
    if (c.mode == StartMode::Hidden) {
      // The hiding thread takes the window away and records it.
      EXPECT_TRUE(eventually([&] { return main_window_is(pid, withdrawn); }));
      EXPECT_EQ(windows_hidden(launcher, dir), true);
    }
    if (c.mode == StartMode::Normal) {
      EXPECT_TRUE(eventually([&] { return main_window_is(pid, shown); }));
    }
    EXPECT_TRUE(stop_terminal(launcher, dir, 10s));
    EXPECT_FALSE(launcher.was_started(pid));
  }
}

TEST_F(WindowsLauncher, HiddenStartShownAgainThenHiddenAndStopped) {
  Launcher launcher(quick_times());
  const auto dir = install(L"Hidden then shown");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Hidden).ok());
  // The window comes up (minimised) and the hiding thread takes it away.
  auto hid_some = [&](std::uint32_t pid) {
    auto hidden = launcher.hidden_windows();
    std::lock_guard lock(hidden->mu);
    return hidden->by_pid.count(pid) && !hidden->by_pid[pid].empty();
  };
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = is_terminal_running(dir).value_or(0);
    return pid && hid_some(pid) && main_window_is(pid, withdrawn);
  }));
  // Showing stops the hiding thread: the window is shown, restored and stays.
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] { return main_window_is(pid, restored); }));
  std::this_thread::sleep_for(200ms);  // several of the hiding thread's polls
  EXPECT_TRUE(main_window_is(pid, shown));
  const auto state = terminal_windows(launcher, running_terminals(), dir);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->hidden);
  EXPECT_TRUE(state->managed);

  ASSERT_TRUE(hide_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] { return main_window_is(pid, withdrawn); }));
  ASSERT_TRUE(stop_terminal(launcher, dir, 10s));
  EXPECT_FALSE(is_terminal_running(dir).has_value());
  EXPECT_EQ(launcher.hidden_windows()->by_pid.count(pid), 0u);
}

TEST_F(WindowsLauncher, TerminalAskingForConfirmationGetsItsBoxClosedFirst) {
  Launcher launcher(quick_times());
  const auto dir = install(L"Confirming", "confirm_close=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  ASSERT_TRUE(eventually([&] { return is_terminal_running(dir) && main_window(*is_terminal_running(dir)); }));
  EXPECT_TRUE(stop_terminal(launcher, dir, 10s));
  const auto log = slurp(dir / "fake-terminal.log");
  const auto main_close = log.find("close main"), box_close = log.find("close dialog");
  ASSERT_NE(main_close, std::string::npos) << log;
  ASSERT_NE(box_close, std::string::npos) << log;
  EXPECT_LT(main_close, box_close) << log;
}

TEST_F(WindowsLauncher, FailedStartsGiveTheSentencesOfTheLauncher) {
  Launcher launcher(quick_times());
  const auto empty = root_ / L"Empty";
  fs::create_directories(empty);
  auto missing = start_terminal(launcher, empty, StartMode::Normal);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.msg(), (empty / "terminal64.exe").string() + " was not found.");

  // A file of that name that is not a program: the system's refusal, its code.
  const auto broken = root_ / L"Broken";
  fs::create_directories(broken);
  std::ofstream(broken / "terminal64.exe", std::ios::binary) << "not a program";
  auto refused = start_terminal(launcher, broken, StartMode::Hidden);
  ASSERT_FALSE(refused.ok());
  const std::string start = "Windows could not start " + (broken / "terminal64.exe").string() + ": ";
  EXPECT_EQ(refused.msg().rfind(start, 0), 0u) << refused.msg();
  EXPECT_NE(refused.msg().find(" (os error "), std::string::npos) << refused.msg();
  EXPECT_TRUE(launcher.started().empty());
  EXPECT_TRUE(launcher.hide_pids()->pids.empty());
}

TEST_F(WindowsLauncher, AlreadyRunningIsLeftAsItIsAndClosedAtExitOnlyWhenOurs) {
  Launcher launcher(quick_times());
  const auto users = install(L"User's");
  const auto ours = install(L"Ours");
  // The user's own start: not recorded, and a start of ours changes nothing.
  auto user = zv::platform::start_program(users / "terminal64.exe", users, zv::platform::FirstWindow::AsItChooses);
  ASSERT_TRUE(user) << user.msg();
  ASSERT_TRUE(eventually([&] { return main_window_is(user->pid, shown); }));
  ASSERT_TRUE(start_terminal(launcher, users, StartMode::Hidden).ok());
  EXPECT_FALSE(launcher.was_started(user->pid));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(main_window_is(user->pid, shown));
  const auto state = terminal_windows(launcher, running_terminals(), users);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->managed);

  ASSERT_TRUE(start_terminal(launcher, ours, StartMode::Minimised).ok());
  ASSERT_TRUE(eventually([&] { return is_terminal_running(ours) && main_window(*is_terminal_running(ours)); }));
  close_started_terminals(launcher);
  EXPECT_FALSE(is_terminal_running(ours).has_value());
  EXPECT_TRUE(is_terminal_running(users).has_value());
  EXPECT_EQ(slurp(users / "fake-terminal.log").find("close main"), std::string::npos);
}

}  // namespace
