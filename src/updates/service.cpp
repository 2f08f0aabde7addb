// The check, the download and installation, the four commands and the
// start-up task. The busy flag is claimed by the commands and the task; a
// claim is released by a guard, so an unwinding operation releases it too.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/process.hpp"
#include "platform/update_start.hpp"
#include "runtime/runtime.hpp"
#include "updates/detail.hpp"

namespace zv::updates {

namespace {

// Guard made right after a successful claim(), never before one: its destructor clears the flag
// whoever holds it, so building it after a failed claim would free another operation's hold. It
// keeps a plain reference, so the Updates object must outlive it.
struct BusyClaim {
  Updates& updates;
  ~BusyClaim() { updates.release(); }
};

std::string user_agent(const UpdaterConfig& config) { return "zentavira-updater/" + config.version; }

// The check as the update service performs it: the endpoints in order, the
// first usable manifest, then the version comparison and the platform entry.
Result<std::optional<FoundUpdate>> run_check(const UpdaterConfig& config) {
  // An empty list gets its own message here; otherwise the loop would not run and the general
  // "Could not fetch" text would hide the cause.
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  const std::string running = running_version(config);
  auto current = detail::parse_version(running);
  if (!current) return fail("the running version \"" + running + "\" is not a semantic version");

  // The error of the latest endpoint that failed to answer or sent an unusable manifest. A status
  // outside 200 to 299 leaves it alone: if the first address times out and the second answers 404,
  // the time-out is reported; if each answers 404, the general message below is.
  std::optional<Error> remembered;
  std::optional<detail::Manifest> manifest;
  for (const auto& endpoint : config.endpoints) {
    auto address = detail::fill_placeholders(endpoint, running);
    // An address that is not https ends the whole check, even when other endpoints remain in the
    // list.
    if (!detail::is_https_address(address))
      return fail("the update address `" + address + "` is not an https address");
    detail::HttpOptions options;
    options.timeout = config.check_timeout;
    options.ca_file = config.ca_file;
    options.accept = "application/json";
    options.user_agent = user_agent(config);
    // A manifest is a few kilobytes of JSON; a server that sends on and on is
    // refused at this bound, not held until the time-out.
    options.max_body = config.max_manifest_bytes;
    options.too_large = "the update server's answer is larger than the {max} bytes a release manifest may take";
    auto answer = detail::https_get(address, options);
    if (!answer) {
      remembered = answer.error();
      continue;
    }
    // 204 means that no release is on offer. It settles the check at once as "nothing found", also
    // when an earlier endpoint failed, and later endpoints are not asked.
    if (answer->status == 204) return std::optional<FoundUpdate>();
    if (answer->status < 200 || answer->status > 299) continue;
    auto read = detail::read_manifest(answer->body);
    if (!read) {
      // A body that is not JSON at all ends the check; a JSON value that is no
      // manifest lets the next endpoint answer.
      if (read.msg().rfind("the update manifest is not JSON", 0) == 0) return read.error();
      remembered = read.error();
      continue;
    }
    // Drops the error of an earlier endpoint; left set, it would be returned below although this
    // endpoint gave a usable manifest.
    remembered.reset();
    manifest = std::move(*read);
    break;
  }
  if (remembered) return *remembered;
  if (!manifest) return fail("Could not fetch a valid release JSON from the remote");
  // An equal or older release counts as nothing found, so a check never offers a downgrade or the
  // running version itself.
  if (detail::compare_versions(manifest->version, *current) <= 0) return std::optional<FoundUpdate>();
  auto found = detail::choose_platform(*manifest);
  if (!found) return found.error();
  found->timeout = config.check_timeout;
  return std::optional<FoundUpdate>(std::move(*found));
}

// _Exit skips static destructors and atexit handlers, so threads still running never meet
// destroyed globals. It need not write out buffered streams either, hence the fflush of all of
// them first.
[[noreturn]] void default_exit(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

// ------------------------------------------------------------------ progress

std::optional<detail::DownloadProgress::Report> detail::DownloadProgress::piece(
    std::uint64_t length, std::optional<std::uint64_t> total) {
  // Counts the piece before the total is looked at, so the sum stays right even for pieces that
  // give no report. An unknown or zero total yields none, which also avoids the division by zero.
  downloaded += length;
  if (!total || *total == 0) return std::nullopt;
  float fraction = static_cast<float>(downloaded) / static_cast<float>(*total);
  // A server may send more than the total it announced; the fraction then stays at 1.
  if (std::isnan(fraction) || fraction > 1.0f) fraction = 1.0f;
  // Truncated, not rounded: 510 of 2000 bytes give 0.255 and percent 25. Further pieces stay
  // silent until 26 is reached, which limits a long download to about a hundred state events
  // instead of one for each piece.
  const int percent = static_cast<int>(fraction * 100.0f);
  if (percent == last_percent) return std::nullopt;
  last_percent = percent;
  return Report{fraction, percent};
}

// ------------------------------------------------------------------ installer

std::vector<std::string> detail::installer_args(const UpdaterConfig& config) {
  // The folder falls back to that of the program to reopen, not necessarily the running one: with
  // relaunch "/opt/zv/app" and no install_dir, the target is "/opt/zv".
  auto program = config.relaunch;
  if (program.empty()) program = platform::own_executable();
  auto folder = config.install_dir.empty() ? program.parent_path() : config.install_dir;
  return {"--passive", "--update", "--target", folder.string(), "--relaunch", program.string()};
}

// Checks nothing itself: the caller must have passed the same bytes through verify_minisign first.
Result<std::filesystem::path> detail::start_installer(std::string_view package, const UpdaterConfig& config) {
  return platform::start_update_package(package, installer_args(config));
}

// ------------------------------------------------------------------ check

CheckResult check_for_update(Updates& updates) {
  // An unsupported installation leaves the state untouched and sends no event or request.
  if (!updates.snapshot().supported) return {CheckOutcome::NotFound, {}};
  updates.set_checking();
  auto result = run_check(updates.config());
  if (!result) {
    auto text = update_error_text(result.msg());
    std::fprintf(stderr, "[updates] check failed: %s\n", result.msg().c_str());
    // The pending release is not cleared here, so one found by an earlier check can still be
    // installed after a failed one.
    updates.set_failed(text);
    return {CheckOutcome::Failed, text};
  }
  if (!*result) {
    updates.set_pending(std::nullopt);
    updates.set_current();
    return {CheckOutcome::NotFound, {}};
  }
  // The event goes out before the release is stored. The callers hold the busy flag throughout, so
  // an install command sent in answer to the event cannot read the old pending release in between.
  updates.set_available(**result);
  updates.set_pending(std::move(*result));
  return {CheckOutcome::Found, {}};
}

// ------------------------------------------------------------------ install

void install_pending_update(Updates& updates, bool boot_notes) {
  // A copy, so the longer time-out set below stays local to this run. Without a pending release
  // the function returns with the state unchanged.
  auto pending = updates.pending();
  if (!pending) return;
  const auto& config = updates.config();
  const auto& hooks = updates.hooks();
  pending->timeout = config.download_timeout;
  const std::string version = pending->version;
  detail::DownloadProgress progress;

  updates.set_downloading();
  if (boot_notes && hooks.splash_note) hooks.splash_note("Downloading version " + version, 0.02);

  // The raw reason goes to stderr and the reworded one into the state. The pending release is
  // kept, so a later update_install can try again without a new check.
  auto failed = [&](const std::string& why) {
    std::fprintf(stderr, "[updates] installation of %s failed: %s\n", version.c_str(), why.c_str());
    updates.set_failed(update_error_text(why));
  };

  if (!detail::is_https_address(pending->url)) return failed("the package address is not an https address");

  detail::HttpOptions options;
  options.timeout = pending->timeout;
  options.ca_file = config.ca_file;
  options.user_agent = user_agent(config);
  options.accept = "application/octet-stream";
  options.max_body = config.max_package_bytes;
  // Called during the download, and captures locals by reference; they outlive the https_get call.
  // Only a changed percentage gets past the first test, so the state and the splash move together.
  options.on_piece = [&](std::size_t length, std::optional<std::uint64_t> total) {
    auto report = progress.piece(length, total);
    if (!report) return;
    updates.set_progress(report->fraction);
    if (boot_notes && hooks.splash_note)
      hooks.splash_note("Downloading version " + version + "  " + std::to_string(report->percent) + "%",
                        report->fraction);
  };
  auto answer = detail::https_get(pending->url, options);
  if (!answer) return failed(answer.msg());
  if (answer->status < 200 || answer->status > 299)
    return failed("Download request failed with status: " + std::to_string(answer->status));

  updates.set_installing();
  if (boot_notes && hooks.splash_note)
    hooks.splash_note("Installing version " + version + ". Zentavira will reopen", 1.0);

  // Nothing of the package reaches the disk before its signature holds.
  if (auto verified = detail::verify_minisign(answer->body, pending->signature, config.public_key); !verified)
    return failed(verified.msg());

  if (hooks.before_exit) hooks.before_exit();
  auto started = detail::start_installer(answer->body, config);
  if (!started) return failed(started.msg());
  std::fprintf(stderr, "[updates] installer for %s started; Zentavira will reopen\n", version.c_str());
  // The hook may return, and the function then ends normally with the phase still "installing";
  // default_exit does not come back.
  if (hooks.exit_process)
    hooks.exit_process(0);
  else
    default_exit(0);
}

// ------------------------------------------------------------------ commands

UpdateState update_state(Updates& updates) { return updates.snapshot(); }

UpdateState update_check(Updates& updates) {
  // A second caller does not wait: while a download runs, update_check skips the check and answers
  // with the state as it stands, for example "downloading". The guard's scope ends before the
  // snapshot, so the flag is free again when the answer is made.
  if (updates.claim()) {
    BusyClaim claim{updates};
    check_for_update(updates);
  }
  return updates.snapshot();
}

UpdateState update_install(Updates& updates) {
  if (updates.claim()) {
    BusyClaim claim{updates};
    install_pending_update(updates, false);
  }
  return updates.snapshot();
}

UpdateState update_set_auto(Updates& updates, bool on) { return updates.set_auto(on); }

bool answer_update_command(const std::shared_ptr<Updates>& updates, std::string_view command,
                           const boost::json::object& args, UpdateReply reply) {
  // Names are tested before the null pointer, so a command that belongs elsewhere gets false even
  // while the update state does not exist yet.
  if (command != "update_state" && command != "update_check" && command != "update_install" &&
      command != "update_set_auto")
    return false;
  if (!updates) {
    reply.reject("The command " + std::string(command) + " is not ready yet.");
    return true;
  }
  if (command == "update_state") {
    reply.resolve(update_state_json(update_state(*updates)));
  } else if (command == "update_set_auto") {
    // A missing "on" or one of another type, such as 1 or "true", is refused rather than
    // converted, and the stored setting stays as it was.
    const auto* on = args.if_contains("on");
    if (!on || !on->is_bool()) {
      reply.reject("The command update_set_auto needs \"on\" as a boolean.");
      return true;
    }
    reply.resolve(update_state_json(update_set_auto(*updates, on->get_bool())));
  } else {
    const bool install = command == "update_install";
    // The job holds its own shared_ptr, so the state lives until the job ends even if the other
    // owners let go. The reply is moved into it and must not be used here afterwards.
    shared_runtime().blocking().submit([updates, reply = std::move(reply), install] {
      reply.resolve(update_state_json(install ? update_install(*updates) : update_check(*updates)));
    });
  }
  return true;
}

// ------------------------------------------------------------------ start-up

void run_startup_update(Updates& updates) {
  // When another operation holds the flag, the check is skipped but the hooks below still run; the
  // boot waits for them, so no path that returns may leave them out.
  if (updates.claim()) {
    BusyClaim claim{updates};
    auto checked = check_for_update(updates);
    // The setting is read after the check, so switching it off while the check runs still prevents
    // the installation.
    if (checked.outcome == CheckOutcome::Found && updates.snapshot().auto_install)
      install_pending_update(updates, true);
  }
  const auto& hooks = updates.hooks();
  if (hooks.release_splash) hooks.release_splash();
  if (hooks.startup_finished) hooks.startup_finished();
}

// The shared_ptr is moved into the job and keeps the state alive until the task is over.
void spawn_startup_update(std::shared_ptr<Updates> updates) {
  shared_runtime().blocking().submit([updates = std::move(updates)] { run_startup_update(*updates); });
}

}  // namespace zv::updates
