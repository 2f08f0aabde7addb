// The update service's seams to the shell and the boot.
#include "app/update_commands.hpp"

#include <cstdlib>

#include "app/data_dir.hpp"

namespace zv::app {

std::shared_ptr<updates::Updates> load_app_updates(const std::string& version, const UpdaterSettings& settings,
                                                   std::shared_ptr<Boot> boot,
                                                   std::shared_ptr<shell::WindowHost> windows,
                                                   std::function<void()> before_exit) {
  updates::UpdaterConfig config;
  config.version = version;
  config.build = std::string(updates::release_build());
  // Only a filled setting replaces the config's default: with endpoints given and an empty key,
  // the endpoints change and `public_key` keeps its default.
  if (!settings.endpoints.empty()) config.endpoints = settings.endpoints;
  if (!settings.pubkey.empty()) config.public_key = settings.pubkey;

  updates::UpdateHooks hooks;
  // The hooks hold shared ownership of the windows and the boot, so both live at least as long as
  // the hooks do. Either may be null, and its events are then dropped.
  hooks.emit_state = [windows](const updates::UpdateState& s) {
    if (windows) windows->emit_all("update-state", updates::update_state_json(s));
  };
  hooks.splash_note = [boot](std::string text, double progress) {
    if (boot) boot->backend_note(std::move(text), progress);
  };
  hooks.release_splash = [boot] {
    if (boot) boot->clear_backend_note();
  };
  hooks.startup_finished = [boot] {
    if (boot) boot->update_finished();
  };
  hooks.before_exit = std::move(before_exit);
  return updates::load_updates(std::move(config), app_folders().config, std::move(hooks));
}

bool invoke_update_command(const std::shared_ptr<updates::Updates>& updates, shell::Call& call) {
  // Each callback keeps its own copy of the reply handle instead of referring to `call`, because a
  // check or an installation answers after this function has returned. The success text is already
  // JSON and is passed on as it is.
  updates::UpdateReply reply{[r = call.reply](std::string json) { r->resolve_json(std::move(json)); },
                             [r = call.reply](std::string message) { r->reject(std::move(message)); }};
  return updates::answer_update_command(updates, call.command, call.args, std::move(reply));
}

}  // namespace zv::app
