// Terminal management: the MetaTrader 5 terminals installed for this user
// (discovery, their icons and indicator files), the bridge installed into them
// with its entry in their service list, and the launcher that starts, hides,
// shows and closes terminal processes. Serves the local endpoint through the
// application's terminal desk, and the exit handler.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/program_windows.hpp"
#include "protocol/records.hpp"

namespace zv {

class BridgeHub;
class Store;

namespace terminals {

namespace fs = std::filesystem;

// ---- the terminals' own text files ---------------------------------------

// UTF-16LE after the bytes FF FE (an odd last byte ignored, unpaired
// surrogates as U+FFFD), else UTF-8 with each invalid sequence as U+FFFD; a
// UTF-8 byte-order mark stays as a leading U+FEFF. None when unreadable.
std::optional<std::string> read_terminal_text(const fs::path& file);
// The same decoding of bytes already read.
std::string decode_terminal_text(std::string_view bytes);
// The decoding only when it loses nothing: UTF-16LE after FF FE without an
// unpaired surrogate, or valid UTF-8. None otherwise.
std::optional<std::string> decode_terminal_text_exactly(std::string_view bytes);
// FF FE and the text in UTF-16LE.
std::string encode_utf16le_with_bom(std::string_view utf8);

// Unicode White_Space removed from both ends.
std::string_view trim_white_space(std::string_view s);
// Full Unicode lower-case mapping of UTF-8 text.
std::string unicode_lower(std::string_view s);

// ---- bridge file and service list -----------------------------------------

inline constexpr std::string_view kBridgeFileName = "ZentaviraBridge.ex5";
inline constexpr std::string_view kLegacyBridgeFileName = "VrexBridge.ex5";
// The entry appended for the bridge, with the empty line before it.
inline constexpr std::string_view kBridgeServiceEntry =
    "\r\n<service>\r\nname=ZentaviraBridge\r\npath=Services\\ZentaviraBridge.ex5\r\nexpertmode=0\r\n"
    "enabled=1\r\n<inputs>\r\n</inputs>\r\n</service>\r\n";

// The bridge program the application holds and installs.
std::span<const std::uint8_t> held_bridge();

fs::path bridge_path(const fs::path& data_dir);
// Whether the file holds exactly the held bridge (false when unreadable).
bool bridge_file_current(const fs::path& file);
// Makes the terminal's bridge file current; removes the legacy file.
Result<void> install_bridge(const fs::path& data_dir);

using ServiceBlock = std::vector<std::string>;
std::vector<ServiceBlock> service_blocks(std::string_view text);
bool block_path_is(const ServiceBlock& block, std::string_view file_name);
bool is_service_listed(std::string_view text);
fs::path services_ini_path(const fs::path& data_dir);
// The service list's text after the bridge's entry is switched on (legacy
// and duplicate bridge entries dropped), or none when nothing is to change.
std::optional<std::string> services_with_bridge(std::string_view text);
// Installs the bridge and makes services.ini start it. A services.ini that
// exists but cannot be read, or whose bytes are not UTF-16LE or UTF-8 text,
// is left as it is and the call fails.
Result<void> enable_bridge_service(const fs::path& data_dir);

// Writes through a temporary file of its own beside the target, then renames
// it over the target; on failure the target keeps its content. The error is
// "Could not write {target}: {system text}".
Result<void> write_file_atomically(const fs::path& target, std::string_view bytes);

// ---- discovery ---------------------------------------------------------------

struct Terminal {
  std::string id;
  std::string name;
  std::string install_path;
  std::string data_path;
  std::vector<std::string> servers;
  bool ready = false;
  bool bridge_installed = false;
  bool service_listed = false;
  bool bridge_current = false;

  // The two folders as paths (the texts above are UTF-8).
  fs::path install_dir() const;
  fs::path data_dir() const;
};

// The folder named by APPDATA; on Linux, when it is not set, the default Wine
// prefix's AppData/Roaming ($WINEPREFIX, else ~/.wine; the user from $USER).
std::optional<fs::path> appdata_folder();

// The terminals below APPDATA's MetaQuotes/Terminal: ready ones first, each
// group by name without regard to case. Never fails.
std::vector<Terminal> discover_terminals(const std::optional<fs::path>& appdata);
std::vector<Terminal> discover_terminals();

// Terminal lookups by exact id; each runs a whole discovery.
class TerminalFinder {
 public:
  // An APPDATA folder to use instead of the environment's (for tests).
  explicit TerminalFinder(std::optional<fs::path> appdata = std::nullopt) : appdata_(std::move(appdata)) {}
  std::vector<Terminal> discover() const;
  std::optional<Terminal> find_terminal(std::string_view id) const;
  std::optional<fs::path> terminal_data_dir(std::string_view id) const;
  std::optional<fs::path> terminal_install_dir(std::string_view id) const;
  // "Terminal not found" when discovery has no such id.
  Result<void> install_bridge_for(std::string_view id) const;

 private:
  std::optional<fs::path> appdata_;
};

// ---- icon and indicator files ----------------------------------------------

struct ResourceEntry {
  std::uint32_t target = 0;  // 31 bits
  std::int64_t id = -1;      // -1 for a named entry
  bool directory = false;
};
std::optional<std::vector<ResourceEntry>> read_resource_dir(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t offset);
std::optional<std::span<const std::uint8_t>> find_resource(std::span<const std::uint8_t> bytes,
                                                           std::uint32_t base, std::uint32_t type,
                                                           std::optional<std::uint32_t> id);
// The .ico file of the icon taken from an executable's resources.
std::optional<std::string> read_executable_icon(const fs::path& exe);
// The same for the terminal64.exe of an installation folder.
std::optional<std::string> read_terminal_icon(const fs::path& install_dir);

// Compiled indicators below MQL5/Indicators, as "Folder\Name" without the
// extension, sorted without regard to case.
std::vector<std::string> list_indicator_files(const fs::path& data_dir);

// ---- launcher ----------------------------------------------------------------

enum class StartMode : std::uint8_t { Hidden = 0, Minimised = 1, Normal = 2 };
// "normal" and "minimised" exactly; any other text is hidden.
StartMode start_mode_of(std::string_view show);

struct RunningTerminal {
  std::uint32_t pid = 0;
  fs::path install_folder;
};

struct WindowFacts {
  platform::WindowHandle window = 0;
  bool visible = false;
  bool terminal_class = false;  // "MetaQuotes::MetaTrader::" in front
  bool dialog = false;          // exactly "#32770"
  bool iconic = false;
};

struct TerminalWindows {
  bool hidden = false;
  bool managed = false;
};

// Every time limit of the launcher, so tests can shrink them.
struct LauncherTimes {
  std::chrono::milliseconds hide_for{20'000};
  std::chrono::milliseconds hide_fast_for{6'000};
  std::chrono::milliseconds hide_fast_poll{10};
  std::chrono::milliseconds hide_slow_poll{120};
  std::chrono::milliseconds stop_poll{100};
  std::chrono::milliseconds stop_repost{2'000};
  std::chrono::milliseconds exit_wait{8'000};
  std::chrono::milliseconds exit_poll{100};
};

struct PidSet {
  std::mutex mu;
  std::condition_variable pass_ended;
  std::set<std::uint32_t> pids;
  std::set<std::uint32_t> in_pass;  // pids whose windows a hiding pass is going over now
};
struct HiddenWindows {
  std::mutex mu;
  std::map<std::uint32_t, std::vector<platform::WindowHandle>> by_pid;
};

// The one launcher state of a run. The two shared parts are held on their own
// by each window-hiding thread.
class Launcher {
 public:
  explicit Launcher(LauncherTimes times = {}) : times_(times) {}

  const LauncherTimes& times() const { return times_; }
  std::shared_ptr<PidSet> hide_pids() const { return hide_pids_; }
  std::shared_ptr<HiddenWindows> hidden_windows() const { return hidden_; }

  void set_close_on_exit(bool on) { close_on_exit_.store(on, std::memory_order_relaxed); }
  bool close_on_exit() const { return close_on_exit_.load(std::memory_order_relaxed); }

  void add_started(std::uint32_t pid);
  void forget_started(std::uint32_t pid);
  bool was_started(std::uint32_t pid) const;
  std::set<std::uint32_t> started() const;

 private:
  LauncherTimes times_;
  std::shared_ptr<PidSet> hide_pids_ = std::make_shared<PidSet>();
  std::shared_ptr<HiddenWindows> hidden_ = std::make_shared<HiddenWindows>();
  mutable std::mutex started_mu_;
  std::set<std::uint32_t> started_;
  std::atomic<bool> close_on_exit_{true};
};

std::vector<RunningTerminal> running_terminals();
bool same_install_path(const fs::path& a, const fs::path& b);
std::optional<std::uint32_t> is_terminal_running(const fs::path& install_folder);
std::vector<WindowFacts> process_windows(std::uint32_t pid);
std::optional<TerminalWindows> terminal_windows(const Launcher& launcher,
                                                const std::vector<RunningTerminal>& running,
                                                const fs::path& install_folder);

// "{path} was not found." or "Windows could not start {path}: {err}".
Result<void> start_terminal(Launcher& launcher, const fs::path& install_folder, StartMode mode);
// Minimises the terminal's first window as it comes up: on Windows the start
// itself asks for that; an X program has no such start flag.
void minimise_first_window(std::uint32_t pid, LauncherTimes times);
void hide_new_windows(std::uint32_t pid, std::shared_ptr<PidSet> hide_pids,
                      std::shared_ptr<HiddenWindows> hidden, LauncherTimes times);

inline constexpr std::string_view kNotRunning = "That terminal is not running.";
inline constexpr std::string_view kNoWindowYet = "That terminal has no window yet. Try again in a moment.";
Result<void> hide_terminal(Launcher& launcher, const fs::path& install_folder);
Result<void> show_terminal(Launcher& launcher, const fs::path& install_folder);
// True when no process of the folder runs when it returns.
bool stop_terminal(Launcher& launcher, const fs::path& install_folder, std::chrono::milliseconds timeout);
void post_close(std::uint32_t pid, const std::vector<platform::WindowHandle>& hidden);
// At exit: asks started and hidden terminals to close and waits a little.
void close_started_terminals(const Launcher& launcher);

// ---- the terminal list ---------------------------------------------------------

inline constexpr std::string_view kSimulatedFeedName = "Simulated feed";

// Discovered terminals first, then the connections discovery did not find.
// Remembers every connected terminal's live server in the store.
std::vector<TerminalInfo> build_terminal_list(const std::vector<Terminal>& discovered, BridgeHub& hub,
                                              Store& store, const Launcher& launcher);

struct TerminalDirs {
  std::optional<fs::path> data;
  std::optional<fs::path> install;
};
TerminalDirs terminal_dirs(const TerminalFinder& finder, const BridgeHub& hub, const std::string& term);

// Each terminal's icon as Base64, or none, worked out once per id per run.
class IconCache {
 public:
  std::optional<std::string> terminal_icon(const TerminalFinder& finder, const BridgeHub& hub,
                                           const std::string& term);

 private:
  std::mutex mu_;
  std::map<std::string, std::optional<std::string>> icons_;
};

std::string base64(std::string_view bytes);

}  // namespace terminals
}  // namespace zv
