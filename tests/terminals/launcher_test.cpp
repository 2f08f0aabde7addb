// The launcher against real processes and windows: the fake terminal program,
// copied into fixture installations as terminal64.exe, under a private Xvfb
// with openbox.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/process.hpp"
#include "terminals/fixture.hpp"
#include "terminals/terminals.hpp"
#include "terminals/window_checks.hpp"
// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include "support/x11_session.hpp"

using namespace zv::terminals;
using namespace std::chrono_literals;
using namespace zv::testing::window_checks;
using zv::testing::eventually;
using zv::testing::read_file;
using zv::testing::TempTree;
using zv::testing::write_file;

namespace {

// Shared by the tests of the suite, so the display and window manager start once. It is set before
// the first test and deleted after the last.
zv::testing::XSession* session = nullptr;

// Short limits where a test would otherwise wait for seconds; the hiding
// window stays long enough to cover a start.
LauncherTimes quick_times() {
  LauncherTimes t;
  // Far longer than a test needs to see its windows, so when hiding stops early in a test, this
  // limit running out is not the cause.
  t.hide_for = 20s;
  // The tests that make a terminal refuse or confirm depend on this: a stop limit of 1s leaves
  // room for several requests.
  t.stop_repost = 300ms;
  t.stop_poll = 20ms;
  // Bounds how long closing at exit waits for a terminal that does not go.
  t.exit_wait = 1500ms;
  t.exit_poll = 20ms;
  return t;
}

// Each test gets its own temporary tree and thus its own installations, while the X session is
// common to them all.
class LauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new zv::testing::XSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    if (!session->ok()) GTEST_SKIP() << "no Xvfb with openbox";
    const char* build = std::getenv("ZV_BUILD_DIR");
    // Checked before the path is built, since constructing one from a null pointer is undefined.
    ASSERT_NE(build, nullptr);
    fake_ = fs::path(build) / "fake-terminal";
    ASSERT_TRUE(fs::exists(fake_)) << fake_;
  }
  void TearDown() override {
    // Whatever a test left running is ended here, by its own pid.
    for (const auto& t : running_terminals()) {
      // Searching backwards from position 0 makes this a prefix test, so terminals installed
      // outside this test's tree are left alone. SIGKILL also ends those configured to ignore a
      // close request.
      if (t.install_folder.string().rfind(tree_.root().string(), 0) == 0) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    }
  }

  // An installation folder holding the fake terminal as terminal64.exe.
  fs::path install(const std::string& name, const std::string& conf = "") {
    const auto dir = tree_.root() / name;
    fs::create_directories(dir);
    fs::copy_file(fake_, dir / "terminal64.exe");
    write_file(dir / "fake-terminal.conf", conf);
    return dir;
  }

  // Counts finished lines: the newline is part of the search, so a last line still being written
  // is not counted. A missing line gives 0.
  static std::size_t count_lines(const fs::path& dir, const std::string& line) {
    const auto log = read_file(dir / "fake-terminal.log");
    std::size_t n = 0, at = 0;
    while ((at = log.find(line + "\n", at)) != std::string::npos) {
      ++n;
      at += line.size() + 1;
    }
    return n;
  }

  // Removed only after TearDown, when the programs started from it have been killed.
  TempTree tree_;
  fs::path fake_;
};

}  // namespace

TEST_F(LauncherTest, StartShownHideShowAndStop) {
  Launcher launcher(quick_times());
  const auto dir = install("Shown");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    // 0 stands for not running. The process exists before its window does, so both are polled for
    // together, and the pid is kept for the steps below.
    pid = is_terminal_running(dir).value_or(0);
    return pid && main_window_is(pid, shown);
  }));
  EXPECT_TRUE(launcher.was_started(pid));
  auto state = terminal_windows(launcher, running_terminals(), dir);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->hidden);
  EXPECT_TRUE(state->managed);

  ASSERT_TRUE(hide_terminal(launcher, dir).ok());
  // Polled because the window manager and the X server carry the change out some time after the
  // call returns.
  EXPECT_TRUE(eventually([&] { return main_window_is(pid, withdrawn); }));
  EXPECT_EQ(windows_hidden(launcher, dir), true);
  EXPECT_EQ(launcher.hidden_windows()->by_pid[pid].size(), 1u);

  // A second hide finds nothing visible and records nothing more.
  ASSERT_TRUE(hide_terminal(launcher, dir).ok());
  EXPECT_EQ(launcher.hidden_windows()->by_pid[pid].size(), 1u);

  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] { return main_window_is(pid, shown); }));
  // Showing drops the whole entry for the pid rather than leaving an empty one. The record that
  // the launcher started this terminal is separate and survives.
  EXPECT_EQ(launcher.hidden_windows()->by_pid.count(pid), 0u);
  EXPECT_TRUE(launcher.was_started(pid));

  // The 25 seconds are an upper limit. Success means the process has ended, which is why the next
  // line can check without polling.
  EXPECT_TRUE(stop_terminal(launcher, dir, 25s));
  EXPECT_FALSE(is_terminal_running(dir).has_value());
  EXPECT_FALSE(launcher.was_started(pid));
  // One request was enough: the terminal was gone before a repeat became due.
  EXPECT_EQ(count_lines(dir, "close main"), 1u);
}

TEST_F(LauncherTest, HiddenStartHidesTheWindowAsItComesUpUntilShown) {
  Launcher launcher(quick_times());
  const auto dir = install("Hidden", "dialog_at_start=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Hidden).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] { return (pid = is_terminal_running(dir).value_or(0)) != 0; }));
  {
    // The hiding thread uses the same set, so it is read under its mutex. The block lets go of the
    // lock before the waiting below.
    std::lock_guard lock(launcher.hide_pids()->mu);
    EXPECT_EQ(launcher.hide_pids()->pids.count(pid), 1u);
  }
  // Both the main window and the box end up hidden and recorded. (Windows the
  // window manager has not mapped yet are not visible either, so not being
  // visible alone does not show they were hidden.)
  ASSERT_TRUE(eventually([&] {
    {
      // Held only for the look at the record and released before the windows are listed. Keeping
      // it through the polling would stop the hiding thread from recording what the test waits
      // for.
      std::lock_guard lock(launcher.hidden_windows()->mu);
      if (launcher.hidden_windows()->by_pid[pid].size() < 2) return false;
    }
    const auto ws = process_windows(pid);
    // The count is needed as well, because none_of is also true for an empty list.
    return ws.size() == 2 && std::none_of(ws.begin(), ws.end(), [](const WindowFacts& w) { return w.visible; });
  }));
  auto state = terminal_windows(launcher, running_terminals(), dir);
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->hidden);
  EXPECT_TRUE(state->managed);

  // Shown within the hiding time: the thread lets go and the windows stay shown.
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(launcher.hide_pids()->mu);
    return launcher.hide_pids()->pids.count(pid) == 0;
  }));
  EXPECT_TRUE(eventually([&] {
    const auto ws = process_windows(pid);
    return std::all_of(ws.begin(), ws.end(), [](const WindowFacts& w) { return w.visible; });
  }));
  // A thread that had not let go would hide the windows again in this time. That nothing happens
  // cannot be polled for, so the test waits a fixed time and looks once more.
  std::this_thread::sleep_for(300ms);
  for (const auto& w : process_windows(pid)) EXPECT_TRUE(w.visible) << (w.dialog ? "box" : "main");
  EXPECT_TRUE(stop_terminal(launcher, dir, 25s));
}

TEST_F(LauncherTest, ShowRestoresAMinimisedWindowAndOnlyTheBoxesItHid) {
  Launcher launcher(quick_times());
  const auto dir = install("Boxes", "dialog_at_start=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = is_terminal_running(dir).value_or(0);
    // An empty list stands in until there is a pid, so the size check fails and the polling goes
    // on.
    const auto ws = pid ? process_windows(pid) : std::vector<WindowFacts>{};
    return ws.size() == 2 && std::all_of(ws.begin(), ws.end(), [](const WindowFacts& w) { return w.visible; });
  }));
  WindowFacts box{};
  for (const auto& w : process_windows(pid)) {
    if (w.dialog) box = w;
  }
  // A box hidden by someone else stays hidden; one the launcher hid comes back.
  zv::platform::hide_window(box.window);
  ASSERT_TRUE(eventually([&] { return !zv::platform::window_state(box.window).visible; }));
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(zv::platform::window_state(box.window).visible);

  zv::platform::show_window(box.window);
  ASSERT_TRUE(eventually([&] { return zv::platform::window_state(box.window).visible; }));
  // This time the launcher does the hiding and records the box, which is the one difference from
  // the round above.
  ASSERT_TRUE(hide_terminal(launcher, dir).ok());
  ASSERT_TRUE(eventually([&] { return !zv::platform::window_state(box.window).visible; }));
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] { return zv::platform::window_state(box.window).visible; }));

  // Minimised (iconic, still visible): shown and restored.
  const auto main = *main_window(pid);
  zv::platform::hide_window(main.window);  // withdraw, then map iconic through the WM
  ASSERT_TRUE(eventually([&] { return !zv::platform::window_state(main.window).visible; }));
  zv::platform::show_window(main.window);
  ASSERT_TRUE(eventually([&] { return zv::platform::window_state(main.window).visible; }));
  {
    // Ask the window manager to minimise it, as a user would.
    Display* d = XOpenDisplay(nullptr);
    XIconifyWindow(d, static_cast<Window>(main.window), DefaultScreen(d));
    // Closing the connection also sends the queued request, so no separate flush is needed.
    XCloseDisplay(d);
  }
  ASSERT_TRUE(eventually([&] { return zv::platform::window_state(main.window).iconic; }));
  EXPECT_EQ(windows_hidden(launcher, dir), false);  // minimised is not hidden
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] {
    auto s = zv::platform::window_state(main.window);
    // A minimised window still counts as visible, so the second condition is the one that shows it
    // was restored.
    return s.visible && !s.iconic;
  }));
}

TEST_F(LauncherTest, MinimisedStartComesUpMinimisedAndNotHidden) {
  Launcher launcher(quick_times());
  const auto dir = install("Minimised");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Minimised).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = is_terminal_running(dir).value_or(0);
    return pid && main_window_is(pid, iconic);
  }));
  // The shown check also holds for a minimised window. Only the restored check at the end tells
  // the two states apart.
  EXPECT_TRUE(main_window_is(pid, shown));
  auto state = terminal_windows(launcher, running_terminals(), dir);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->hidden);
  EXPECT_TRUE(state->managed);
  ASSERT_TRUE(show_terminal(launcher, dir).ok());
  EXPECT_TRUE(eventually([&] { return main_window_is(pid, restored); }));
}

TEST_F(LauncherTest, StartingARunningTerminalChangesNothing) {
  Launcher launcher(quick_times());
  const auto dir = install("Running");
  // Started without the launcher, so its pid must not appear among the started ones at any later
  // point.
  auto user = zv::platform::spawn_detached({dir / "terminal64.exe", {}, dir});  // started by the user
  ASSERT_TRUE(user.ok());
  ASSERT_TRUE(eventually([&] { return main_window_is(*user, shown); }));
  // Each mode must succeed without a second process and without touching the window, so the Hidden
  // request must not hide what the user has open.
  for (auto mode : {StartMode::Hidden, StartMode::Minimised, StartMode::Normal}) {
    ASSERT_TRUE(start_terminal(launcher, dir, mode).ok());
  }
  // Gives a second process, if one were wrongly started, time to appear before the count.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(launcher.was_started(*user));
  const auto running = running_terminals();
  // Counts this folder only, so other terminals on the machine do not disturb the result.
  EXPECT_EQ(std::count_if(running.begin(), running.end(),
                          [&](const RunningTerminal& t) { return same_install_path(t.install_folder, dir); }),
            1);
  EXPECT_TRUE(main_window_is(*user, shown));
  auto state = terminal_windows(launcher, running_terminals(), dir);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->managed);
  // The folder's other spellings name the same installation.
  EXPECT_EQ(is_terminal_running(dir.string() + "//"), *user);
}

TEST_F(LauncherTest, StartFailures) {
  Launcher launcher(quick_times());
  const auto empty = tree_.root() / "Empty";
  fs::create_directories(empty);
  auto missing = start_terminal(launcher, empty, StartMode::Normal);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.msg(), (empty / "terminal64.exe").string() + " was not found.");

  // A folder with the right name is no program, and the answer is the same as for a missing file.
  fs::create_directories(tree_.root() / "Folder" / "terminal64.exe");
  EXPECT_EQ(start_terminal(launcher, tree_.root() / "Folder", StartMode::Normal).msg(),
            (tree_.root() / "Folder" / "terminal64.exe").string() + " was not found.");

  const auto text = tree_.root() / "Text";
  write_file(text / "terminal64.exe", "no program here");
  // Made executable so that the start fails on the content, error 8, and not on a missing
  // permission.
  fs::permissions(text / "terminal64.exe", fs::perms::owner_all);
  EXPECT_EQ(start_terminal(launcher, text, StartMode::Normal).msg(),
            "Windows could not start " + (text / "terminal64.exe").string() + ": Exec format error (os error 8)");

  // A Windows executable goes through wine.
  if (std::system("command -v wine >/dev/null 2>&1") != 0) {
    const auto pe = tree_.root() / "Pe";
    // The MZ at the start is what sends the file through wine. Without wine the start fails with
    // error 2, although the message names the executable and not wine. With wine installed it
    // would really be run, hence the condition.
    write_file(pe / "terminal64.exe", "MZ windows program");
    EXPECT_EQ(start_terminal(launcher, pe, StartMode::Normal).msg(),
              "Windows could not start " + (pe / "terminal64.exe").string() + ": No such file or directory (os error 2)");
  }
  // None of the failed starts may leave a pid behind.
  EXPECT_TRUE(launcher.started().empty());
}

TEST_F(LauncherTest, ShowWithOnlyABoxSaysThereIsNoWindowYet) {
  Launcher launcher(quick_times());
  // no_main leaves the box as the only window, so there is something to hide but nothing to show
  // as the terminal itself.
  const auto dir = install("BoxOnly", "no_main=1\ndialog_at_start=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Hidden).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = is_terminal_running(dir).value_or(0);
    std::lock_guard lock(launcher.hidden_windows()->mu);
    // Waits until the box is recorded as hidden. Otherwise the checks below would pass simply
    // because nothing had been recorded yet.
    return pid && !launcher.hidden_windows()->by_pid[pid].empty();
  }));
  EXPECT_EQ(show_terminal(launcher, dir).msg(), kNoWindowYet);
  // The hiding has stopped and the hidden handles are forgotten.
  {
    std::lock_guard lock(launcher.hide_pids()->mu);
    EXPECT_EQ(launcher.hide_pids()->pids.count(pid), 0u);
  }
  std::lock_guard lock(launcher.hidden_windows()->mu);
  EXPECT_EQ(launcher.hidden_windows()->by_pid.count(pid), 0u);
}

TEST_F(LauncherTest, NotRunningAnswers) {
  Launcher launcher(quick_times());
  const auto dir = install("Idle");
  EXPECT_EQ(hide_terminal(launcher, dir).msg(), kNotRunning);
  EXPECT_EQ(show_terminal(launcher, dir).msg(), kNotRunning);
  // Stopping what does not run counts as success, since the wanted state is already reached.
  // Hiding and showing answer with an error instead.
  EXPECT_TRUE(stop_terminal(launcher, dir, 25s));
  EXPECT_FALSE(terminal_windows(launcher, running_terminals(), dir).has_value());
}

TEST_F(LauncherTest, ExitedChildIsNeverCountedAsRunning) {
  Launcher launcher(quick_times());
  const auto dir = install("Brief", "exit_after_ms=100\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Hidden).ok());
  // Taken from the launcher's record, because the program ends after 100 ms and might be gone
  // before a poll of the running terminals saw it. It is the only entry, as this launcher started
  // nothing else.
  const auto pid = *launcher.started().begin();
  ASSERT_TRUE(eventually([&] { return count_lines(dir, "exit") == 1; }));
  // From the moment it has ended, nothing counts it, though its pid stays recorded.
  EXPECT_TRUE(eventually([&] { return !zv::platform::process_running(pid); }, 2s));
  EXPECT_FALSE(is_terminal_running(dir).has_value());
  EXPECT_FALSE(terminal_windows(launcher, running_terminals(), dir).has_value());
  // The record outlives the process here. In contrast to this, a successful stop_terminal removes
  // it.
  EXPECT_TRUE(launcher.was_started(pid));
  // The hiding thread ends at its next poll and lets go of the pid.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(launcher.hide_pids()->mu);
    return launcher.hide_pids()->pids.empty();
  }));
}

TEST_F(LauncherTest, StopAsksTheBoxFirstAndGivesUpOnATerminalThatStays) {
  Launcher launcher(quick_times());
  const auto dir = install("Stubborn", "ignore_close=1\ndialog_at_start=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  std::uint32_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = is_terminal_running(dir).value_or(0);
    return pid && process_windows(pid).size() == 2;
  }));
  // With a repeat every 300 ms there is time for about three or four requests before the limit.
  // Giving up means returning false, not killing the process.
  EXPECT_FALSE(stop_terminal(launcher, dir, 1s));
  EXPECT_TRUE(is_terminal_running(dir).has_value());
  // A failed stop keeps the record, so the terminal still counts as one the launcher started.
  EXPECT_TRUE(launcher.was_started(pid));
  // Asked again every repost interval; each time the box before the main window.
  const auto log = read_file(dir / "fake-terminal.log");
  EXPECT_GE(count_lines(dir, "close main"), 2u) << log;
  // Compares the first occurrence of each. If the box was never asked, its position is npos, the
  // largest value, and the check fails.
  EXPECT_LT(log.find("close dialog"), log.find("close main")) << log;
}

TEST_F(LauncherTest, StopWaitsForAConfirmedClose) {
  Launcher launcher(quick_times());
  const auto dir = install("Confirm", "confirm_close=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  std::uint32_t pid = 0;
  // Waits for the main window too, since the close request needs a window to go to.
  ASSERT_TRUE(eventually([&] { return (pid = is_terminal_running(dir).value_or(0)) && main_window(pid); }));
  // The first request opens the box; the next one closes the box, which ends it.
  EXPECT_TRUE(stop_terminal(launcher, dir, 25s));
  EXPECT_FALSE(launcher.was_started(pid));
  // The first request reaches the main window and opens the box. The repeat 300 ms later finds the
  // box first, closes it once, and the terminal ends.
  EXPECT_EQ(count_lines(dir, "close dialog"), 1u);
}

TEST_F(LauncherTest, CloseAtExitTakesStartedAndHiddenTerminalsOnly) {
  Launcher launcher(quick_times());
  const auto started = install("Started");
  const auto user_hidden = install("UserHidden");
  const auto user_shown = install("UserShown");
  ASSERT_TRUE(start_terminal(launcher, started, StartMode::Normal).ok());
  // These two stand for terminals the user opened: the launcher has no record of starting either.
  auto a = zv::platform::spawn_detached({user_hidden / "terminal64.exe", {}, user_hidden});
  auto b = zv::platform::spawn_detached({user_shown / "terminal64.exe", {}, user_shown});
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(eventually([&] {
    for (const auto& d : {started, user_hidden, user_shown}) {
      auto pid = is_terminal_running(d);
      if (!pid || !main_window_is(*pid, shown)) return false;
    }
    return true;
  }));
  // Hiding is what brings this terminal under the launcher's care. Left hidden after the exit, it
  // would run on with no window for the user to close.
  ASSERT_TRUE(hide_terminal(launcher, user_hidden).ok());
  ASSERT_TRUE(eventually([&] { return windows_hidden(launcher, user_hidden) == true; }));

  // Switched off: nothing is touched.
  launcher.set_close_on_exit(false);
  close_started_terminals(launcher);
  // Time for a wrongly posted request to reach the log before it is read.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_lines(started, "close main"), 0u);

  launcher.set_close_on_exit(true);
  // Returns only after the asked terminals have ended or the exit wait is over, so the states
  // below are checked directly.
  close_started_terminals(launcher);
  EXPECT_FALSE(is_terminal_running(started).has_value());
  EXPECT_FALSE(is_terminal_running(user_hidden).has_value());
  EXPECT_TRUE(is_terminal_running(user_shown).has_value());
  EXPECT_EQ(count_lines(user_shown, "close main"), 0u);
}

TEST_F(LauncherTest, CloseAtExitLetsARefusingTerminalRunOn) {
  Launcher launcher(quick_times());
  const auto dir = install("Refuses", "ignore_close=1\n");
  ASSERT_TRUE(start_terminal(launcher, dir, StartMode::Normal).ok());
  ASSERT_TRUE(eventually([&] {
    auto pid = is_terminal_running(dir);
    // The window must be up first, or there would be nothing to post the request to.
    return pid && main_window(*pid);
  }));
  // Comes back after the exit wait of 1.5 seconds although the terminal is still running. At the
  // stop's repeat interval that would be time for several requests, so the count of one below
  // shows that closing at exit does not repeat.
  close_started_terminals(launcher);
  EXPECT_TRUE(is_terminal_running(dir).has_value());
  EXPECT_EQ(count_lines(dir, "close main"), 1u);  // posted once, never again
}

TEST(InstallPath, SpellingsOfOneFolder) {
  struct Case {
    const char* a;
    const char* b;
    // Trailing separators, the kind of slash and letter case do not matter. The last two cases
    // make sure that a shared beginning alone is not taken for the same folder.
    bool same;
  } cases[] = {
      {"/opt/MT5", "/opt/MT5", true},
      {"/opt/MT5", "/opt/MT5/", true},
      {"/opt/MT5", "/opt/MT5\\\\", true},
      {"C:\\Program Files\\MT5", "c:/program files/mt5", true},
      {"/opt/\xC3\x84rger", "/opt/\xC3\xA4rger", true},  // case outside ASCII too
      {"/opt/MT5", "/opt/MT50", false},
      {"/opt/MT5", "/opt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_install_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(RunningTerminals, ExecutableNameWithoutRegardToAsciiCase) {
  const char* build = std::getenv("ZV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  TempTree tree;
  // A program that only sleeps, under three names.
  const auto sleeper = fs::path("/bin/sleep");
  std::vector<std::uint32_t> pids;
  // The first name differs only in case and must be found. The second is longer and the third
  // shorter than the real name, so a match on part of it would show up here.
  for (const char* name : {"TERMINAL64.EXE", "terminal64.exe.old", "terminal6.exe"}) {
    const auto dir = tree.root() / name;
    fs::create_directories(dir);
    fs::copy_file(sleeper, dir / name);
    // The 30 seconds keep each program alive while the list is taken.
    auto pid = zv::platform::spawn_detached({dir / name, {"30"}, dir});
    ASSERT_TRUE(pid.ok());
    pids.push_back(*pid);
  }
  ASSERT_TRUE(eventually([&] { return zv::platform::process_running(pids[0]); }));
  const auto running = running_terminals();
  auto listed = [&](std::uint32_t pid) {
    return std::any_of(running.begin(), running.end(), [&](const RunningTerminal& t) { return t.pid == pid; });
  };
  EXPECT_TRUE(listed(pids[0]));
  EXPECT_FALSE(listed(pids[1]));
  EXPECT_FALSE(listed(pids[2]));
  // The folder carries the same name as the program in it, so this asks for the installation
  // folder and not the file.
  EXPECT_EQ(is_terminal_running(tree.root() / "TERMINAL64.EXE"), pids[0]);
  // This test does not use the launcher fixture, so no TearDown ends the programs and it has to do
  // so itself.
  for (auto pid : pids) ::kill(static_cast<pid_t>(pid), SIGTERM);
}
