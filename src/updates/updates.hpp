// Software updates: the update state every window is shown and the automatic-
// update setting, the check against the update manifest, the signed download
// and the installer's start, and the start-up update task. Serves the desktop
// application (src/app), which wires the events, the splash notes and the commands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/update_start.hpp"

namespace zv::updates {

// The project's own update host and signing key. The key is the Base64 text of
// the minisign public key file; only its public half exists in this tree.
inline constexpr std::string_view kDefaultEndpoint = "https://updates.zentavira.app/latest.json";
inline constexpr std::string_view kDefaultPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0EyMjk3NzM1NDVCRDgzMwpSV1F6MkZ0VWM1Y2ll"
    "cG9BYnVSVE5iZlRVcmY2VDl3WC9KWnAzZjdYQzl5cDUyNEREQXFkcTVCLwo=";

// A package is held in memory in full until it has been verified; anything
// larger than this is refused. Real packages are a few hundred MiB at most.
inline constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;
// A release manifest is a few kilobytes of JSON; notes leave room to spare.
inline constexpr std::uint64_t kMaxManifestBytes = 1024ull * 1024;

// The platform this build installs on, as the manifest's platform keys name it,
// and the kind of package it installs (a self-extracting installer).
inline constexpr std::string_view kTarget = platform::kUpdateTarget;
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kBundleType = platform::kUpdatePackageKind;

struct UpdateState {
  std::string phase = "idle";  // idle checking available current downloading installing failed
  std::string current;         // the running version
  std::string version;         // the release found by the last check that found one
  std::string notes;
  std::int64_t published = 0;  // seconds since 1970, 0 = unknown
  float progress = 0;
  std::string error;
  std::uint64_t checked_at = 0;  // milliseconds since 1970, 0 = never
  bool auto_install = true;
  bool supported = true;

  bool operator==(const UpdateState&) const = default;
};

// The ten members in their fixed order, compact:
// {"phase":..,"current":..,"version":..,"notes":..,"published":..,"progress":..,
//  "error":..,"checkedAt":..,"auto":..,"supported":..}
std::string update_state_json(const UpdateState& state);

// A newer release as the manifest describes it, kept until a later check finds none.
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::int64_t> published;  // seconds since 1970, offset applied
  std::string url;                        // always an https address
  std::string signature;                  // Base64 of the minisign signature file
  std::string target;                     // the platform key that matched
  std::string manifest;                   // the whole manifest as JSON text
  std::chrono::milliseconds timeout{7000};
};

struct UpdaterConfig {
  std::vector<std::string> endpoints{std::string(kDefaultEndpoint)};
  std::string public_key{kDefaultPublicKey};
  // The package version, shown as "current".
  std::string version;
  // The build part the running program was released under (empty when it was
  // built without one); it takes part in the comparison with the manifest's
  // version, so a release is never offered again to the program it built.
  std::string build;
  // Only for tests: trust this CA file instead of the system's.
  std::filesystem::path ca_file;
  std::chrono::milliseconds check_timeout{7000};
  std::chrono::milliseconds download_timeout{900000};
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::uint64_t max_manifest_bytes = kMaxManifestBytes;
  // Where the installer puts the new version and which program it reopens;
  // empty: the folder and path of the running program.
  std::filesystem::path install_dir;
  std::filesystem::path relaunch;
};

// What the update code tells the rest of the program. Every member may be
// empty; each is called without any of the update code's locks held.
struct UpdateHooks {
  // "update-state" to every window.
  std::function<void(const UpdateState&)> emit_state;
  // A download note on the splash; the pages' own notes are dropped meanwhile.
  std::function<void(std::string text, double progress)> splash_note;
  // The start-up task is over without an installation: give the splash back
  // to the pages, then count the update step as done (and mark the boot ready).
  std::function<void()> release_splash;
  std::function<void()> startup_finished;
  // The desktop shell's clean-up, run right before the installer starts.
  std::function<void()> before_exit;
  // Ends the process once the installer runs; default: exit status 0 at once.
  std::function<void(int status)> exit_process;
  // The system clock; default: the real one.
  std::function<std::chrono::system_clock::time_point()> now;
};

class Updates {
 public:
  Updates(UpdaterConfig config, std::filesystem::path settings_path, bool auto_install,
          UpdateHooks hooks);

  const UpdaterConfig& config() const { return config_; }
  const UpdateHooks& hooks() const { return hooks_; }
  const std::filesystem::path& settings_path() const { return settings_path_; }

  UpdateState snapshot() const;

  // Each changes the state, sends "update-state" and returns the new state.
  UpdateState set_checking();
  UpdateState set_available(const FoundUpdate& found);
  UpdateState set_current();
  UpdateState set_failed(std::string text);
  UpdateState set_downloading();
  UpdateState set_progress(float progress);
  UpdateState set_installing();
  // Writes updates.json (atomically; a failure only makes the setting last
  // for this run), then sets "auto".
  UpdateState set_auto(bool on);

  std::optional<FoundUpdate> pending() const;
  void set_pending(std::optional<FoundUpdate> found);

  // Claims the flag that keeps the check, the installation and the start-up
  // task apart; false when another operation holds it.
  bool claim();
  void release();
  bool busy() const { return busy_.load(); }

 private:
  template <class F>
  UpdateState change(F&& f);

  UpdaterConfig config_;
  std::filesystem::path settings_path_;
  UpdateHooks hooks_;
  mutable std::mutex state_mu_;
  UpdateState state_;
  mutable std::mutex pending_mu_;
  std::optional<FoundUpdate> pending_;
  std::atomic<bool> busy_{false};
};

// The settings folder (the application's config folder, or none), joined with
// "updates.json"; "auto" from that file, true when it is missing or unreadable.
// ZENTAVIRA_UPDATE_FEED, when set and not empty, is the one manifest address
// asked instead of `config.endpoints` (a mirror, or a loopback server in tests);
// ZENTAVIRA_UPDATE_CA, when `config.ca_file` is empty, is the CA file it is trusted by.
std::shared_ptr<Updates> load_updates(UpdaterConfig config,
                                      const std::optional<std::filesystem::path>& config_folder,
                                      UpdateHooks hooks);

// The running version as it is compared: the package version and its build part.
std::string running_version(const UpdaterConfig& config);

// The build part this program was released under (set when it is built).
std::string_view release_build();

// The failure of an update step, worded for the user.
std::string update_error_text(std::string_view error);

enum class CheckOutcome { Found, NotFound, Failed };
struct CheckResult {
  CheckOutcome outcome = CheckOutcome::NotFound;
  std::string error;  // the user-facing text when failed
};

// Asks the manifest and records the answer in the state; does not claim the busy flag.
CheckResult check_for_update(Updates& updates);

// Downloads, verifies and starts the installer of the pending release, then
// ends the process; returns only when no installer was started (the outcome
// is in the state). Does not claim the busy flag.
void install_pending_update(Updates& updates, bool boot_notes);

// The bodies of the four desktop commands; each returns the state to answer
// with. update_check and update_install block: run them off the main thread.
UpdateState update_state(Updates& updates);
UpdateState update_check(Updates& updates);
UpdateState update_install(Updates& updates);
UpdateState update_set_auto(Updates& updates, bool on);

// Where a command's answer goes: the new state as JSON text, or the sentence
// saying why the command was not run. Either may be called on the blocking pool.
struct UpdateReply {
  std::function<void(std::string state_json)> resolve;
  std::function<void(std::string message)> reject;
};

// Answers update_state, update_check, update_install and update_set_auto ("on",
// a boolean, in `args`) through `reply`; false, answering nothing, for any other
// command. Before the update state exists (null) each is refused. The check and
// the installation run on the runtime's blocking pool and answer when they end.
bool answer_update_command(const std::shared_ptr<Updates>& updates, std::string_view command,
                           const boost::json::object& args, UpdateReply reply);

// The start-up task: check, install when "auto" is on, else hand the boot on.
void run_startup_update(Updates& updates);
// Runs it on the runtime's blocking pool and returns at once.
void spawn_startup_update(std::shared_ptr<Updates> updates);

}  // namespace zv::updates
