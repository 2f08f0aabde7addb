// The update state, its setters and the persisted automatic-update setting.
// The state lock covers only the change and the copy; events go out after it.

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include "platform/file_write.hpp"
#include "updates/updates.hpp"

#ifndef ZV_RELEASE_BUILD
// Used when the build does not define the macro; release_build() is then empty.
#define ZV_RELEASE_BUILD ""
#endif

namespace zv::updates {

namespace {

// Adds the quotes and escapes what JSON requires, so release notes with line breaks or quotation
// marks cannot break the object built by hand below.
std::string json_text(std::string_view s) { return boost::json::serialize(boost::json::string(s)); }

// Strips ASCII white space at both ends only; text made of nothing else becomes empty.
std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number; readers of
// checked_at take 0 as "never".
std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Flushed to the disk: a crash leaves the old file whole (and at most a stray
// temporary file, removed at the next start).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return platform::write_file_atomic(target, bytes, platform::AtomicWrite{.mode = 0644, .durable = true});
}

// Only a readable JSON object whose "auto" is the boolean false switches the setting off. A
// missing file, damaged text, an array or {"auto":0} all give true.
bool read_auto(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;
  // The extra parentheses round the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return true;
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);  // rejects text that is not UTF-8
  if (ec || !value.is_object()) return true;
  auto* on = value.get_object().if_contains("auto");
  if (!on || !on->is_bool()) return true;
  return on->get_bool();
}

}  // namespace

std::string update_state_json(const UpdateState& s) {
  std::string out = "{\"phase\":" + json_text(s.phase);
  out += ",\"current\":" + json_text(s.current);
  out += ",\"version\":" + json_text(s.version);
  out += ",\"notes\":" + json_text(s.notes);
  out += ",\"published\":" + std::to_string(s.published);
  out += ",\"progress\":";
  // JSON has no notation for infinity or NaN, so null stands in for them.
  if (std::isfinite(s.progress)) {
    char num[32];
    // to_chars writes the shortest text that reads back as the same float and ignores the locale,
    // so the decimal sign is always a point. 32 bytes are ample for a float.
    out.append(num, std::to_chars(num, num + sizeof num, s.progress).ptr);
  } else {
    out += "null";
  }
  out += ",\"error\":" + json_text(s.error);
  out += ",\"checkedAt\":" + std::to_string(s.checked_at);
  out += ",\"auto\":";
  out += s.auto_install ? "true" : "false";
  out += ",\"supported\":";
  out += s.supported ? "true" : "false";
  out += '}';
  return out;
}

Updates::Updates(UpdaterConfig config, std::filesystem::path settings_path, bool auto_install,
                 UpdateHooks hooks)
    : config_(std::move(config)), settings_path_(std::move(settings_path)), hooks_(std::move(hooks)) {
  // Filled in once here, because set_available and set_current call the clock without testing it.
  if (!hooks_.now) hooks_.now = [] { return std::chrono::system_clock::now(); };
  // From the member, since the parameter has been moved from. This is the version without its
  // build part; the check compares the longer form from running_version().
  state_.current = config_.version;
  state_.auto_install = auto_install;
}

UpdateState Updates::snapshot() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

// Runs f on the state under the lock and copies the result there, so the event shows exactly this
// change. The hook is called after the unlock and may call snapshot(); f must not, as the mutex is
// not recursive and the thread would block on itself.
template <class F>
UpdateState Updates::change(F&& f) {
  UpdateState copy;
  {
    std::lock_guard lock(state_mu_);
    f(state_);
    copy = state_;
  }
  if (hooks_.emit_state) hooks_.emit_state(copy);
  return copy;
}

UpdateState Updates::set_checking() {
  // Version and notes of the last find stay in place while the check runs; only its outcome
  // replaces or clears them.
  return change([](UpdateState& s) {
    s.phase = "checking";
    s.error.clear();
  });
}

UpdateState Updates::set_available(const FoundUpdate& found) {
  // The clock may be a caller's hook, so it is read before the state lock is taken.
  auto now = millis_since_epoch(hooks_.now());
  return change([&](UpdateState& s) {
    s.phase = "available";
    s.version = found.version;
    s.notes = found.notes ? trim(*found.notes) : std::string();
    s.published = found.published.value_or(0);
    s.progress = 0;
    s.checked_at = now;
  });
}

UpdateState Updates::set_current() {
  auto now = millis_since_epoch(hooks_.now());
  return change([&](UpdateState& s) {
    s.phase = "current";
    s.version.clear();
    s.notes.clear();
    s.checked_at = now;
  });
}

// Leaves checked_at alone, so that field keeps the time of the last check that got an answer.
// Version and notes also stay.
UpdateState Updates::set_failed(std::string text) {
  return change([&](UpdateState& s) {
    s.phase = "failed";
    s.error = std::move(text);
  });
}

UpdateState Updates::set_downloading() {
  return change([](UpdateState& s) {
    s.phase = "downloading";
    s.progress = 0;
    // An installation can be retried straight from "failed", without a check to remove the old
    // message.
    s.error.clear();
  });
}

UpdateState Updates::set_progress(float progress) {
  // Sends an event on each call; the caller thins out the reports through DownloadProgress::piece.
  return change([&](UpdateState& s) { s.progress = progress; });
}

UpdateState Updates::set_installing() {
  return change([](UpdateState& s) {
    s.phase = "installing";
    s.progress = 1.0f;
  });
}

UpdateState Updates::set_auto(bool on) {
  // The file is written before the lock is taken, so a slow disk never holds
  // up the other setters. Written atomically: a crash mid-write must not leave
  // a damaged file, which would read as "auto" on.
  std::error_code ec;
  // On a first run the folder may not exist yet. The error_code form keeps a failure from
  // throwing, so the setting is still applied below.
  std::filesystem::create_directories(settings_path_.parent_path(), ec);
  if (auto saved = write_file_atomic(settings_path_, on ? "{\"auto\":true}" : "{\"auto\":false}"); !saved) {
    std::fprintf(stderr, "[updates] could not save the automatic-update setting (%s); it holds for this run\n",
                 saved.msg().c_str());
  }
  // Applied whether or not the file was saved.
  return change([&](UpdateState& s) { s.auto_install = on; });
}

// Returns a copy, so the caller can work on it without the lock while set_pending replaces the
// original.
std::optional<FoundUpdate> Updates::pending() const {
  std::lock_guard lock(pending_mu_);
  return pending_;
}

void Updates::set_pending(std::optional<FoundUpdate> found) {
  std::lock_guard lock(pending_mu_);
  pending_ = std::move(found);
}

// exchange returns the old value, so of several callers at once exactly one sees false and wins.
// The claim does not nest: a holder that claims again is refused.
bool Updates::claim() { return !busy_.exchange(true); }
void Updates::release() { busy_.store(false); }

std::shared_ptr<Updates> load_updates(UpdaterConfig config,
                                      const std::optional<std::filesystem::path>& config_folder,
                                      UpdateHooks hooks) {
  std::filesystem::path folder;
  if (config_folder) {
    folder = *config_folder;
  } else {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    // Without a config folder the setting lives under the temporary directory, for example
    // "/tmp/zentavira/updates.json".
    folder = (ec ? std::filesystem::path("/tmp") : temp) / "zentavira";
  }
  // A mirror's or a test server's manifest takes the place of the configured
  // addresses; the package still has to carry the trusted signature.
  if (const char* feed = std::getenv("ZENTAVIRA_UPDATE_FEED"); feed && *feed) config.endpoints = {std::string(feed)};
  // ...and ZENTAVIRA_UPDATE_CA the certificate authority such a stand-in is trusted by, unless the
  // caller named one.
  if (const char* ca = std::getenv("ZENTAVIRA_UPDATE_CA"); ca && *ca && config.ca_file.empty()) config.ca_file = ca;
  auto path = folder / "updates.json";
  bool on = read_auto(path);
  return std::make_shared<Updates>(std::move(config), std::move(path), on, std::move(hooks));
}

std::string_view release_build() { return ZV_RELEASE_BUILD; }

std::string running_version(const UpdaterConfig& config) {
  // Version "1.4.0" with build "7" gives "1.4.0+7". A version that already has a "+" is kept,
  // since a semantic version may hold only one.
  if (config.build.empty() || config.version.find('+') != std::string::npos) return config.version;
  return config.version + "+" + config.build;
}

std::string update_error_text(std::string_view error) {
  // Only the copy used for matching is lowered, so "Connection refused" matches "connect" while
  // the last sentence shows the original text.
  std::string lower(error);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The first match wins, and network words come before signature words. The messages of
  // verify_minisign each contain "signature" or "minisign" and so reach the second group;
  // rewording them can change what the user reads. "Download request failed with status: 404"
  // matches neither and is quoted.
  for (std::string_view word : {"dns", "connect", "timed out", "timeout", "sending request"})
    if (lower.find(word) != std::string::npos)
      return "The update server could not be reached. Check the internet connection and try again.";
  for (std::string_view word : {"signature", "minisign"})
    if (lower.find(word) != std::string::npos)
      return "The update did not carry Zentavira's signature, so it was not installed.";
  return "The update could not be completed: " + std::string(error);
}

}  // namespace zv::updates
