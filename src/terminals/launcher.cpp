// Running terminal processes: the launcher's memory of what it started and
// hid, the process and window views, and starting, hiding, showing and
// stopping terminals. Processes are only ever asked to close, never killed.
#include <algorithm>
#include <thread>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "terminals/terminals.hpp"

namespace zv::terminals {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTerminalClassPrefix = "MetaQuotes::MetaTrader::";
// The window class Windows gives its standard dialog boxes.
constexpr std::string_view kDialogClass = "#32770";

// Makes two spellings of a folder comparable: "C:/MT5/" and "c:\mt5" give the same text. It works
// on the text alone and resolves no links.
std::string normalised_folder(const fs::path& p) {
  std::string s = platform::path_to_utf8(p);
  std::replace(s.begin(), s.end(), '/', '\\');
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return unicode_lower(s);
}

// Takes the pid out and waits for a hiding pass over its windows that had
// already begun, so a window shown afterwards is never hidden again by it.
// Only that terminal's pass is waited for: a terminal that stops answering
// while its windows are hidden holds up no other terminal's show or stop.
void remove_pid(PidSet& set, std::uint32_t pid) {
  std::unique_lock lock(set.mu);
  // Erased before the wait: hide_new_windows looks for the pid under this same lock before it
  // marks a pass, so no further pass can begin.
  set.pids.erase(pid);
  set.pass_ended.wait(lock, [&] { return !set.in_pass.count(pid); });
}

// A window hidden twice is recorded twice, which does no harm because readers only ask whether a
// handle is present.
void record_hidden(HiddenWindows& hidden, std::uint32_t pid, platform::WindowHandle w) {
  std::lock_guard lock(hidden.mu);
  hidden.by_pid[pid].push_back(w);
}

// Hides every visible terminal or dialog window of the process and records it.
void hide_visible_windows(std::uint32_t pid, HiddenWindows& hidden) {
  for (const auto& w : process_windows(pid)) {
    if (w.visible && (w.terminal_class || w.dialog)) {
      platform::hide_window(w.window);
      record_hidden(hidden, pid, w.window);
    }
  }
}

}  // namespace

// Any other word, an empty one included, means hidden.
StartMode start_mode_of(std::string_view show) {
  if (show == "normal") return StartMode::Normal;
  if (show == "minimised") return StartMode::Minimised;
  return StartMode::Hidden;
}

// started_ is read and changed only under started_mu_. start_terminal adds a pid, and
// stop_terminal takes it out once the process has ended.
void Launcher::add_started(std::uint32_t pid) {
  std::lock_guard lock(started_mu_);
  started_.insert(pid);
}
void Launcher::forget_started(std::uint32_t pid) {
  std::lock_guard lock(started_mu_);
  started_.erase(pid);
}
bool Launcher::was_started(std::uint32_t pid) const {
  std::lock_guard lock(started_mu_);
  return started_.count(pid) != 0;
}
// Returns a copy, so the caller can go through it without holding the lock.
std::set<std::uint32_t> Launcher::started() const {
  std::lock_guard lock(started_mu_);
  return started_;
}

std::vector<RunningTerminal> running_terminals() {
  std::vector<RunningTerminal> out;
  for (auto& p : platform::running_processes("terminal64.exe")) {
    // Without a folder in its path a process cannot be matched to an installation, so it is left
    // out.
    if (!p.exe.has_parent_path()) continue;
    out.push_back(RunningTerminal{p.pid, p.exe.parent_path()});
  }
  return out;
}

bool same_install_path(const fs::path& a, const fs::path& b) { return normalised_folder(a) == normalised_folder(b); }

std::optional<std::uint32_t> is_terminal_running(const fs::path& install_folder) {
  for (const auto& t : running_terminals()) {
    if (same_install_path(t.install_folder, install_folder)) return t.pid;
  }
  return std::nullopt;
}

std::vector<WindowFacts> process_windows(std::uint32_t pid) {
  std::vector<WindowFacts> out;
  for (const auto& w : platform::process_windows(pid)) {
    out.push_back(WindowFacts{w.window, w.visible, w.class_name.rfind(kTerminalClassPrefix, 0) == 0,
                              w.class_name == kDialogClass, w.iconic});
  }
  return out;
}

// Nothing is returned when no listed process runs from the folder. One invisible terminal window
// sets both flags, even for a process this launcher did not start; otherwise the second flag tells
// whether it did. The caller passes the process list, so one listing can serve several folders.
std::optional<TerminalWindows> terminal_windows(const Launcher& launcher, const std::vector<RunningTerminal>& running,
                                                const fs::path& install_folder) {
  for (const auto& t : running) {
    if (!same_install_path(t.install_folder, install_folder)) continue;
    for (const auto& w : process_windows(t.pid)) {
      if (w.terminal_class && !w.visible) return TerminalWindows{true, true};
    }
    return TerminalWindows{false, launcher.was_started(t.pid)};
  }
  return std::nullopt;
}

// A terminal already running from this folder counts as success: it is neither recorded as started
// nor has its windows changed.
Result<void> start_terminal(Launcher& launcher, const fs::path& install_folder, StartMode mode) {
  if (is_terminal_running(install_folder)) return {};
  const auto exe = install_folder / "terminal64.exe";
  std::error_code ec;
  const auto st = fs::status(exe, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return fail(platform::path_to_utf8(exe) + " was not found.");

  // Minimised and hidden starts come up minimised without taking the focus.
  const auto window =
      mode == StartMode::Normal ? platform::FirstWindow::AsItChooses : platform::FirstWindow::MinimisedInactive;
  auto started = platform::start_program(exe, install_folder, window);
  if (!started) return fail("Windows could not start " + platform::path_to_utf8(exe) + ": " + started.msg());
  const std::uint32_t pid = started->pid;

  launcher.add_started(pid);
  // The helper thread is needed only when the system did not open the window as asked.
  if (mode == StartMode::Minimised && !started->window_as_asked)
    std::thread(minimise_first_window, pid, launcher.times()).detach();
  if (mode == StartMode::Hidden) {
    auto hide = launcher.hide_pids();
    {
      std::lock_guard lock(hide->mu);
      // The pid must be in the set before the thread starts, because hide_new_windows stops at its
      // first check when it is missing. The detached thread shares ownership of both records, so
      // they last as long as it needs them.
      hide->pids.insert(pid);
    }
    std::thread(hide_new_windows, pid, hide, launcher.hidden_windows(), launcher.times()).detach();
  }
  return {};
}

// Hides windows as they appear, in repeated passes, until the time is up, the process ends, or
// show_terminal or stop_terminal takes the pid out of the set.
void hide_new_windows(std::uint32_t pid, std::shared_ptr<PidSet> hide_pids, std::shared_ptr<HiddenWindows> hidden,
                      LauncherTimes times) {
  const auto start = Clock::now();
  for (;;) {
    const auto passed = Clock::now() - start;
    if (passed >= times.hide_for) break;
    if (!platform::process_running(pid)) break;
    {
      // The pass is marked rather than run under the lock: hiding another
      // process's window waits for that process to answer, and a show or stop
      // of this terminal (which waits for the pass, see remove_pid) is all
      // that may wait for it.
      std::lock_guard lock(hide_pids->mu);
      if (!hide_pids->pids.count(pid)) break;
      hide_pids->in_pass.insert(pid);
    }
    hide_visible_windows(pid, *hidden);
    {
      std::lock_guard lock(hide_pids->mu);
      hide_pids->in_pass.erase(pid);
    }
    hide_pids->pass_ended.notify_all();
    // Polls at the fast interval during the first stretch after the start, then at the slow one.
    std::this_thread::sleep_for(Clock::now() - start < times.hide_fast_for ? times.hide_fast_poll
                                                                            : times.hide_slow_poll);
  }
  // Each way out of the loop leads here. This thread's own pass mark is already cleared, so it
  // does not wait for itself.
  remove_pid(*hide_pids, pid);
}

// Stops at the first visible terminal window, whether or not it still had to be minimised, so a
// user who restores the window later is not overruled. Gives up after hide_for or when the process
// ends.
void minimise_first_window(std::uint32_t pid, LauncherTimes times) {
  const auto start = Clock::now();
  while (Clock::now() - start < times.hide_for && platform::process_running(pid)) {
    for (const auto& w : process_windows(pid)) {
      if (w.terminal_class && w.visible) {
        if (!w.iconic) platform::minimise_window(w.window);
        return;
      }
    }
    std::this_thread::sleep_for(times.hide_fast_poll);
  }
}

// Makes a single pass and starts no watch, so windows opened later stay visible. The handles are
// recorded for show_terminal.
Result<void> hide_terminal(Launcher& launcher, const fs::path& install_folder) {
  const auto pid = is_terminal_running(install_folder);
  if (!pid) return fail(std::string(kNotRunning));
  hide_visible_windows(*pid, *launcher.hidden_windows());
  return {};
}

Result<void> show_terminal(Launcher& launcher, const fs::path& install_folder) {
  const auto pid = is_terminal_running(install_folder);
  if (!pid) return fail(std::string(kNotRunning));
  // The hiding watch must end before the record is taken; otherwise a running pass could hide and
  // record more windows afterwards.
  remove_pid(*launcher.hide_pids(), *pid);
  std::vector<platform::WindowHandle> we_hid;
  {
    auto hidden = launcher.hidden_windows();
    std::lock_guard lock(hidden->mu);
    if (auto it = hidden->by_pid.find(*pid); it != hidden->by_pid.end()) {
      // Taken out under the lock and used after it is released, so slow window calls do not block
      // other users of the record.
      we_hid = std::move(it->second);
      hidden->by_pid.erase(it);
    }
  }
  const auto windows = process_windows(*pid);
  const auto main = std::find_if(windows.begin(), windows.end(), [](const WindowFacts& w) { return w.terminal_class; });
  if (main == windows.end()) return fail(std::string(kNoWindowYet));
  platform::show_window(main->window);
  // Making a window visible does not undo its minimised state, so that is handled separately.
  if (platform::window_state(main->window).iconic) platform::restore_window(main->window);
  for (const auto& w : windows) {
    // Only dialogs recorded as hidden here are shown again; those the terminal itself keeps
    // invisible stay that way.
    if (w.dialog && !w.visible && std::find(we_hid.begin(), we_hid.end(), w.window) != we_hid.end()) {
      platform::show_window(w.window);
    }
  }
  platform::raise_window(main->window);
  return {};
}

// Posts the requests and returns without waiting for the process. An invisible dialog is closed
// only if its handle is in hidden, which leaves the terminal's own invisible dialogs alone.
void post_close(std::uint32_t pid, const std::vector<platform::WindowHandle>& hidden) {
  const auto windows = process_windows(pid);
  // Dialog boxes first: a terminal asking for confirmation answers its box
  // before its main window can close.
  for (const auto& w : windows) {
    if (w.dialog && (w.visible || std::find(hidden.begin(), hidden.end(), w.window) != hidden.end())) {
      platform::post_close(w.window);
    }
  }
  for (const auto& w : windows) {
    if (w.terminal_class) platform::post_close(w.window);
  }
}

// Returns true when the process has ended or none was running, and false when the timeout passes
// first; the terminal then keeps running.
bool stop_terminal(Launcher& launcher, const fs::path& install_folder, std::chrono::milliseconds timeout) {
  const auto pid = is_terminal_running(install_folder);
  if (!pid) return true;
  // Ending the watch first keeps a confirmation box from being hidden, and lets the copy below
  // include what the last pass recorded.
  remove_pid(*launcher.hide_pids(), *pid);
  std::vector<platform::WindowHandle> handles;
  {
    auto hidden = launcher.hidden_windows();
    std::lock_guard lock(hidden->mu);
    // Copied, not moved: if the terminal does not close in time, show_terminal still needs the
    // record.
    if (auto it = hidden->by_pid.find(*pid); it != hidden->by_pid.end()) handles = it->second;
  }
  const auto& times = launcher.times();
  const auto start = Clock::now();
  // Set back by one interval so that the first request goes out at once: with an interval of 2 s
  // the first test sees 2 s already passed.
  auto last_post = start - times.stop_repost;
  bool ended = false;
  while (Clock::now() - start < timeout) {
    if (!platform::process_running(*pid)) {
      ended = true;
      break;
    }
    if (Clock::now() - last_post >= times.stop_repost) {
      // Each repeat lists the windows anew, so a confirmation box raised by an earlier request
      // gets its own close.
      post_close(*pid, handles);
      last_post = Clock::now();
    }
    std::this_thread::sleep_for(times.stop_poll);
  }
  // Catches a process that ended during the last sleep, or a timeout too short for the loop to
  // run.
  if (!ended) ended = !platform::process_running(*pid);
  if (ended) {
    // The system can give the pid to another process later, so both records of it are dropped.
    launcher.forget_started(*pid);
    auto hidden = launcher.hidden_windows();
    std::lock_guard lock(hidden->mu);
    hidden->by_pid.erase(*pid);
  }
  return ended;
}

// Does nothing unless close_on_exit is set. Besides the terminals this launcher started, it picks
// any with an invisible terminal window, which would otherwise keep running out of the user's
// sight.
void close_started_terminals(const Launcher& launcher) {
  if (!launcher.close_on_exit()) return;
  const auto started = launcher.started();
  std::vector<std::uint32_t> chosen;
  for (const auto& t : running_terminals()) {
    bool pick = started.count(t.pid) != 0;
    if (!pick) {
      for (const auto& w : process_windows(t.pid)) {
        if (w.terminal_class && !w.visible) {
          pick = true;
          break;
        }
      }
    }
    if (pick) chosen.push_back(t.pid);
  }
  if (chosen.empty()) return;
  // Each terminal is asked once, and the empty list means that only visible dialogs are closed.
  // The wait below is shared by all of them, and those still running after exit_wait are left
  // running.
  for (auto pid : chosen) post_close(pid, {});
  const auto start = Clock::now();
  const auto& times = launcher.times();
  while (Clock::now() - start < times.exit_wait) {
    if (std::none_of(chosen.begin(), chosen.end(), [](std::uint32_t pid) { return platform::process_running(pid); })) {
      return;
    }
    std::this_thread::sleep_for(times.exit_poll);
  }
}

}  // namespace zv::terminals
